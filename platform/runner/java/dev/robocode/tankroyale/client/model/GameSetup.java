package dev.robocode.tankroyale.client.model;

import tankarena.runner.Data;

/** The rules of a game as the server runs it. Timeouts are in microseconds. */
public final class GameSetup extends Data {
    private final String gameType;
    private final int arenaWidth;
    private final boolean isArenaWidthLocked;
    private final int arenaHeight;
    private final boolean isArenaHeightLocked;
    private final int minNumberOfParticipants;
    private final boolean isMinNumberOfParticipantsLocked;
    private final Integer maxNumberOfParticipants;
    private final boolean isMaxNumberOfParticipantsLocked;
    private final int numberOfRounds;
    private final boolean isNumberOfRoundsLocked;
    private final double gunCoolingRate;
    private final boolean isGunCoolingRateLocked;
    private final int maxInactivityTurns;
    private final boolean isMaxInactivityTurnsLocked;
    private final int turnTimeout;
    private final boolean isTurnTimeoutLocked;
    private final int readyTimeout;
    private final boolean isReadyTimeoutLocked;
    private final int defaultTurnsPerSecond;

    public GameSetup(String gameType, int arenaWidth, boolean isArenaWidthLocked, int arenaHeight, boolean isArenaHeightLocked, int minNumberOfParticipants, boolean isMinNumberOfParticipantsLocked, Integer maxNumberOfParticipants, boolean isMaxNumberOfParticipantsLocked, int numberOfRounds, boolean isNumberOfRoundsLocked, double gunCoolingRate, boolean isGunCoolingRateLocked, int maxInactivityTurns, boolean isMaxInactivityTurnsLocked, int turnTimeout, boolean isTurnTimeoutLocked, int readyTimeout, boolean isReadyTimeoutLocked, int defaultTurnsPerSecond) {
        this.gameType = gameType;
        this.arenaWidth = arenaWidth;
        this.isArenaWidthLocked = isArenaWidthLocked;
        this.arenaHeight = arenaHeight;
        this.isArenaHeightLocked = isArenaHeightLocked;
        this.minNumberOfParticipants = minNumberOfParticipants;
        this.isMinNumberOfParticipantsLocked = isMinNumberOfParticipantsLocked;
        this.maxNumberOfParticipants = maxNumberOfParticipants;
        this.isMaxNumberOfParticipantsLocked = isMaxNumberOfParticipantsLocked;
        this.numberOfRounds = numberOfRounds;
        this.isNumberOfRoundsLocked = isNumberOfRoundsLocked;
        this.gunCoolingRate = gunCoolingRate;
        this.isGunCoolingRateLocked = isGunCoolingRateLocked;
        this.maxInactivityTurns = maxInactivityTurns;
        this.isMaxInactivityTurnsLocked = isMaxInactivityTurnsLocked;
        this.turnTimeout = turnTimeout;
        this.isTurnTimeoutLocked = isTurnTimeoutLocked;
        this.readyTimeout = readyTimeout;
        this.isReadyTimeoutLocked = isReadyTimeoutLocked;
        this.defaultTurnsPerSecond = defaultTurnsPerSecond;
    }

    public String getGameType() {
        return gameType;
    }

    public int getArenaWidth() {
        return arenaWidth;
    }

    public boolean isArenaWidthLocked() {
        return isArenaWidthLocked;
    }

    public int getArenaHeight() {
        return arenaHeight;
    }

    public boolean isArenaHeightLocked() {
        return isArenaHeightLocked;
    }

    public int getMinNumberOfParticipants() {
        return minNumberOfParticipants;
    }

    public boolean isMinNumberOfParticipantsLocked() {
        return isMinNumberOfParticipantsLocked;
    }

    public Integer getMaxNumberOfParticipants() {
        return maxNumberOfParticipants;
    }

    public boolean isMaxNumberOfParticipantsLocked() {
        return isMaxNumberOfParticipantsLocked;
    }

    public int getNumberOfRounds() {
        return numberOfRounds;
    }

    public boolean isNumberOfRoundsLocked() {
        return isNumberOfRoundsLocked;
    }

    public double getGunCoolingRate() {
        return gunCoolingRate;
    }

    public boolean isGunCoolingRateLocked() {
        return isGunCoolingRateLocked;
    }

    public int getMaxInactivityTurns() {
        return maxInactivityTurns;
    }

    public boolean isMaxInactivityTurnsLocked() {
        return isMaxInactivityTurnsLocked;
    }

    public int getTurnTimeout() {
        return turnTimeout;
    }

    public boolean isTurnTimeoutLocked() {
        return isTurnTimeoutLocked;
    }

    public int getReadyTimeout() {
        return readyTimeout;
    }

    public boolean isReadyTimeoutLocked() {
        return isReadyTimeoutLocked;
    }

    public int getDefaultTurnsPerSecond() {
        return defaultTurnsPerSecond;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"gameType", gameType, "arenaWidth", arenaWidth,
            "isArenaWidthLocked", isArenaWidthLocked, "arenaHeight", arenaHeight,
            "isArenaHeightLocked", isArenaHeightLocked, "minNumberOfParticipants", minNumberOfParticipants,
            "isMinNumberOfParticipantsLocked", isMinNumberOfParticipantsLocked,
            "maxNumberOfParticipants", maxNumberOfParticipants,
            "isMaxNumberOfParticipantsLocked", isMaxNumberOfParticipantsLocked, "numberOfRounds", numberOfRounds,
            "isNumberOfRoundsLocked", isNumberOfRoundsLocked, "gunCoolingRate", gunCoolingRate,
            "isGunCoolingRateLocked", isGunCoolingRateLocked, "maxInactivityTurns", maxInactivityTurns,
            "isMaxInactivityTurnsLocked", isMaxInactivityTurnsLocked, "turnTimeout", turnTimeout,
            "isTurnTimeoutLocked", isTurnTimeoutLocked, "readyTimeout", readyTimeout,
            "isReadyTimeoutLocked", isReadyTimeoutLocked, "defaultTurnsPerSecond", defaultTurnsPerSecond};
    }
}
