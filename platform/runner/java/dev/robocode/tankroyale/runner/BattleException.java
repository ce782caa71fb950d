package dev.robocode.tankroyale.runner;

/** A battle could not be started or did not finish; the message says why. */
public final class BattleException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public BattleException(String message, Throwable cause) {
        super(message, cause);
    }
}
