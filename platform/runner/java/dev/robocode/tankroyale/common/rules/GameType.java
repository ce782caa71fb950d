package dev.robocode.tankroyale.common.rules;

/** The kinds of game a battle can be set up as; the display name is what goes over the wire. */
public enum GameType {
    CUSTOM("custom"),
    CLASSIC("classic"),
    MELEE("melee"),
    ONE_VS_ONE("1v1");

    private final String displayName;

    GameType(String displayName) {
        this.displayName = displayName;
    }

    public String getDisplayName() {
        return displayName;
    }
}
