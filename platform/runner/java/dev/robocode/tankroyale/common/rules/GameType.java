package dev.robocode.tankroyale.common.rules;

/** The kinds of game a battle can be set up as; the display name is what goes over the wire. */
public enum GameType {
    CUSTOM("custom"),
    CLASSIC("classic"),
    MELEE("melee"),
    ONE_VS_ONE("1v1"),
    TWIN_DUEL("twinduel");

    /** Called from Java as {@code GameType.Companion.from("classic")}. */
    public static final Companion Companion = new Companion();

    private final String displayName;

    GameType(String displayName) {
        this.displayName = displayName;
    }

    public String getDisplayName() {
        return displayName;
    }

    /** Look-ups by display name. */
    public static final class Companion {
        private Companion() {}

        /**
         * The game type whose display name is {@code displayName}, compared exactly.
         *
         * @throws IllegalArgumentException when no game type has that display name
         */
        public GameType from(String displayName) {
            for (GameType t : values()) {
                if (t.displayName.equals(displayName)) {
                    return t;
                }
            }
            throw new IllegalArgumentException("Unknown game type display name: '" + displayName + "'");
        }
    }
}
