package dev.robocode.tankroyale.runner;

import java.util.Objects;
import java.util.function.Consumer;

import dev.robocode.tankroyale.common.rules.GameType;
import tankarena.runner.Data;

/**
 * The rules of a battle, starting from a game type's preset; immutable. Adjust a preset with its
 * builder: {@code BattleSetup.classic(s -> s.setNumberOfRounds(3))}. Timeouts are in microseconds.
 */
public final class BattleSetup extends Data {
    private final GameType gameType;
    private final int arenaWidth;
    private final int arenaHeight;
    private final int minNumberOfParticipants;
    private final Integer maxNumberOfParticipants;
    private final int numberOfRounds;
    private final double gunCoolingRate;
    private final int maxInactivityTurns;
    private final int turnTimeoutMicros;
    private final int readyTimeoutMicros;
    private final int defaultTurnsPerSecond;

    public BattleSetup(GameType gameType, int arenaWidth, int arenaHeight, int minNumberOfParticipants,
                       Integer maxNumberOfParticipants, int numberOfRounds, double gunCoolingRate,
                       int maxInactivityTurns, int turnTimeoutMicros, int readyTimeoutMicros,
                       int defaultTurnsPerSecond) {
        this.gameType = Objects.requireNonNull(gameType, "gameType");
        this.arenaWidth = arenaWidth;
        this.arenaHeight = arenaHeight;
        this.minNumberOfParticipants = minNumberOfParticipants;
        this.maxNumberOfParticipants = maxNumberOfParticipants;
        this.numberOfRounds = numberOfRounds;
        this.gunCoolingRate = gunCoolingRate;
        this.maxInactivityTurns = maxInactivityTurns;
        this.turnTimeoutMicros = turnTimeoutMicros;
        this.readyTimeoutMicros = readyTimeoutMicros;
        this.defaultTurnsPerSecond = defaultTurnsPerSecond;
    }

    // The presets: cooling 0.1, 450 turns of inactivity, 30 ms per turn, 10 s to get ready, and the
    // pace -1 (as fast as the bots answer) rather than the game type's 30 turns per second.
    private static BattleSetup preset(GameType type) {
        switch (type) {
            case MELEE:
                return new BattleSetup(type, 1000, 1000, 10, null, 10, 0.1, 450, 30_000, 10_000_000, -1);
            case ONE_VS_ONE:
                return new BattleSetup(type, 800, 600, 2, 2, 10, 0.1, 450, 30_000, 10_000_000, -1);
            case TWIN_DUEL:
                return new BattleSetup(type, 800, 800, 4, 4, 75, 0.1, 450, 30_000, 10_000_000, -1);
            default:
                return new BattleSetup(type, 800, 600, 2, null, 10, 0.1, 450, 30_000, 10_000_000, -1);
        }
    }

    private static BattleSetup adjusted(GameType type, Consumer<Builder> configurer) {
        Builder b = new Builder(preset(type));
        configurer.accept(b);
        return b.build();
    }

    public static BattleSetup classic() {
        return preset(GameType.CLASSIC);
    }

    public static BattleSetup classic(Consumer<Builder> configurer) {
        return adjusted(GameType.CLASSIC, configurer);
    }

    public static BattleSetup melee() {
        return preset(GameType.MELEE);
    }

    public static BattleSetup melee(Consumer<Builder> configurer) {
        return adjusted(GameType.MELEE, configurer);
    }

    public static BattleSetup oneVsOne() {
        return preset(GameType.ONE_VS_ONE);
    }

    public static BattleSetup oneVsOne(Consumer<Builder> configurer) {
        return adjusted(GameType.ONE_VS_ONE, configurer);
    }

    /** Four bots in an 800 by 800 arena, 75 rounds. */
    public static BattleSetup twinDuel() {
        return preset(GameType.TWIN_DUEL);
    }

    public static BattleSetup twinDuel(Consumer<Builder> configurer) {
        return adjusted(GameType.TWIN_DUEL, configurer);
    }

    public static BattleSetup custom() {
        return preset(GameType.CUSTOM);
    }

    public static BattleSetup custom(Consumer<Builder> configurer) {
        return adjusted(GameType.CUSTOM, configurer);
    }

    public GameType getGameType() {
        return gameType;
    }

    public int getArenaWidth() {
        return arenaWidth;
    }

    public int getArenaHeight() {
        return arenaHeight;
    }

    public int getMinNumberOfParticipants() {
        return minNumberOfParticipants;
    }

    /** Null when there is no upper limit. */
    public Integer getMaxNumberOfParticipants() {
        return maxNumberOfParticipants;
    }

    public int getNumberOfRounds() {
        return numberOfRounds;
    }

    public double getGunCoolingRate() {
        return gunCoolingRate;
    }

    public int getMaxInactivityTurns() {
        return maxInactivityTurns;
    }

    public int getTurnTimeoutMicros() {
        return turnTimeoutMicros;
    }

    public int getReadyTimeoutMicros() {
        return readyTimeoutMicros;
    }

    /** The pace the game setup names (-1: as fast as possible); a server paces by its own setting, not by this. */
    public int getDefaultTurnsPerSecond() {
        return defaultTurnsPerSecond;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"gameType", gameType, "arenaWidth", arenaWidth, "arenaHeight", arenaHeight,
            "minNumberOfParticipants", minNumberOfParticipants, "maxNumberOfParticipants", maxNumberOfParticipants,
            "numberOfRounds", numberOfRounds, "gunCoolingRate", gunCoolingRate,
            "maxInactivityTurns", maxInactivityTurns, "turnTimeoutMicros", turnTimeoutMicros,
            "readyTimeoutMicros", readyTimeoutMicros, "defaultTurnsPerSecond", defaultTurnsPerSecond};
    }

    /** Changes to a preset, handed to the configurer of {@code classic(...)} and the others. */
    public static final class Builder {
        private final GameType gameType;
        private int arenaWidth;
        private int arenaHeight;
        private int minNumberOfParticipants;
        private Integer maxNumberOfParticipants;
        private int numberOfRounds;
        private double gunCoolingRate;
        private int maxInactivityTurns;
        private int turnTimeoutMicros;
        private int readyTimeoutMicros;
        private int defaultTurnsPerSecond;

        Builder(BattleSetup preset) {
            gameType = preset.gameType;
            arenaWidth = preset.arenaWidth;
            arenaHeight = preset.arenaHeight;
            minNumberOfParticipants = preset.minNumberOfParticipants;
            maxNumberOfParticipants = preset.maxNumberOfParticipants;
            numberOfRounds = preset.numberOfRounds;
            gunCoolingRate = preset.gunCoolingRate;
            maxInactivityTurns = preset.maxInactivityTurns;
            turnTimeoutMicros = preset.turnTimeoutMicros;
            readyTimeoutMicros = preset.readyTimeoutMicros;
            defaultTurnsPerSecond = preset.defaultTurnsPerSecond;
        }

        BattleSetup build() {
            return new BattleSetup(gameType, arenaWidth, arenaHeight, minNumberOfParticipants, maxNumberOfParticipants,
                numberOfRounds, gunCoolingRate, maxInactivityTurns, turnTimeoutMicros, readyTimeoutMicros,
                defaultTurnsPerSecond);
        }

        public GameType getGameType() {
            return gameType;
        }

        public int getArenaWidth() {
            return arenaWidth;
        }

        public void setArenaWidth(int arenaWidth) {
            this.arenaWidth = arenaWidth;
        }

        public int getArenaHeight() {
            return arenaHeight;
        }

        public void setArenaHeight(int arenaHeight) {
            this.arenaHeight = arenaHeight;
        }

        public int getMinNumberOfParticipants() {
            return minNumberOfParticipants;
        }

        public void setMinNumberOfParticipants(int minNumberOfParticipants) {
            this.minNumberOfParticipants = minNumberOfParticipants;
        }

        public Integer getMaxNumberOfParticipants() {
            return maxNumberOfParticipants;
        }

        public void setMaxNumberOfParticipants(Integer maxNumberOfParticipants) {
            this.maxNumberOfParticipants = maxNumberOfParticipants;
        }

        public int getNumberOfRounds() {
            return numberOfRounds;
        }

        public void setNumberOfRounds(int numberOfRounds) {
            this.numberOfRounds = numberOfRounds;
        }

        public double getGunCoolingRate() {
            return gunCoolingRate;
        }

        public void setGunCoolingRate(double gunCoolingRate) {
            this.gunCoolingRate = gunCoolingRate;
        }

        public int getMaxInactivityTurns() {
            return maxInactivityTurns;
        }

        public void setMaxInactivityTurns(int maxInactivityTurns) {
            this.maxInactivityTurns = maxInactivityTurns;
        }

        public int getTurnTimeoutMicros() {
            return turnTimeoutMicros;
        }

        public void setTurnTimeoutMicros(int turnTimeoutMicros) {
            this.turnTimeoutMicros = turnTimeoutMicros;
        }

        public int getReadyTimeoutMicros() {
            return readyTimeoutMicros;
        }

        public void setReadyTimeoutMicros(int readyTimeoutMicros) {
            this.readyTimeoutMicros = readyTimeoutMicros;
        }

        public int getDefaultTurnsPerSecond() {
            return defaultTurnsPerSecond;
        }

        public void setDefaultTurnsPerSecond(int defaultTurnsPerSecond) {
            this.defaultTurnsPerSecond = defaultTurnsPerSecond;
        }
    }
}
