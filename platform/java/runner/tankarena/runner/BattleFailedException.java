package tankarena.runner;

/** A battle that did not complete: which bot is to blame (empty when none is) and why. */
public final class BattleFailedException extends Exception {
    private static final long serialVersionUID = 1L;
    private final String bot;
    private final String reason;

    public BattleFailedException(String bot, String reason) {
        super(bot.isEmpty() ? reason : "bot " + bot + " " + reason);
        this.bot = bot;
        this.reason = reason;
    }

    /** The bot's name, or the empty text when the failure is not down to one bot. */
    public String bot() {
        return bot;
    }

    public String reason() {
        return reason;
    }
}
