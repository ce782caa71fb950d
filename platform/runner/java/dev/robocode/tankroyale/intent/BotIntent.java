package dev.robocode.tankroyale.intent;

import java.util.List;

import tankarena.runner.Data;

/** What a bot asked for in one intent message; every value is null when the message did not hold it. */
public final class BotIntent extends Data {
    private final Double turnRate;
    private final Double gunTurnRate;
    private final Double radarTurnRate;
    private final Double targetSpeed;
    private final Double firepower;
    private final Boolean adjustGunForBodyTurn;
    private final Boolean adjustRadarForBodyTurn;
    private final Boolean adjustRadarForGunTurn;
    private final Boolean rescan;
    private final Boolean fireAssist;
    private final String bodyColor;
    private final String turretColor;
    private final String radarColor;
    private final String bulletColor;
    private final String scanColor;
    private final String tracksColor;
    private final String gunColor;
    private final String stdOut;
    private final String stdErr;
    private final List<TeamMessage> teamMessages;
    private final String debugGraphics;

    public BotIntent(Double turnRate, Double gunTurnRate, Double radarTurnRate, Double targetSpeed, Double firepower,
                     Boolean adjustGunForBodyTurn, Boolean adjustRadarForBodyTurn, Boolean adjustRadarForGunTurn,
                     Boolean rescan, Boolean fireAssist, String bodyColor, String turretColor, String radarColor,
                     String bulletColor, String scanColor, String tracksColor, String gunColor, String stdOut,
                     String stdErr, List<TeamMessage> teamMessages, String debugGraphics) {
        this.turnRate = turnRate;
        this.gunTurnRate = gunTurnRate;
        this.radarTurnRate = radarTurnRate;
        this.targetSpeed = targetSpeed;
        this.firepower = firepower;
        this.adjustGunForBodyTurn = adjustGunForBodyTurn;
        this.adjustRadarForBodyTurn = adjustRadarForBodyTurn;
        this.adjustRadarForGunTurn = adjustRadarForGunTurn;
        this.rescan = rescan;
        this.fireAssist = fireAssist;
        this.bodyColor = bodyColor;
        this.turretColor = turretColor;
        this.radarColor = radarColor;
        this.bulletColor = bulletColor;
        this.scanColor = scanColor;
        this.tracksColor = tracksColor;
        this.gunColor = gunColor;
        this.stdOut = stdOut;
        this.stdErr = stdErr;
        this.teamMessages = teamMessages;
        this.debugGraphics = debugGraphics;
    }

    public BotIntent() {
        this(null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null);
    }

    public Double getTurnRate() {
        return turnRate;
    }

    public Double getGunTurnRate() {
        return gunTurnRate;
    }

    public Double getRadarTurnRate() {
        return radarTurnRate;
    }

    public Double getTargetSpeed() {
        return targetSpeed;
    }

    public Double getFirepower() {
        return firepower;
    }

    public Boolean getAdjustGunForBodyTurn() {
        return adjustGunForBodyTurn;
    }

    public Boolean getAdjustRadarForBodyTurn() {
        return adjustRadarForBodyTurn;
    }

    public Boolean getAdjustRadarForGunTurn() {
        return adjustRadarForGunTurn;
    }

    public Boolean getRescan() {
        return rescan;
    }

    public Boolean getFireAssist() {
        return fireAssist;
    }

    public String getBodyColor() {
        return bodyColor;
    }

    public String getTurretColor() {
        return turretColor;
    }

    public String getRadarColor() {
        return radarColor;
    }

    public String getBulletColor() {
        return bulletColor;
    }

    public String getScanColor() {
        return scanColor;
    }

    public String getTracksColor() {
        return tracksColor;
    }

    public String getGunColor() {
        return gunColor;
    }

    public String getStdOut() {
        return stdOut;
    }

    public String getStdErr() {
        return stdErr;
    }

    public List<TeamMessage> getTeamMessages() {
        return teamMessages;
    }

    public String getDebugGraphics() {
        return debugGraphics;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"turnRate", turnRate, "gunTurnRate", gunTurnRate, "radarTurnRate", radarTurnRate,
            "targetSpeed", targetSpeed, "firepower", firepower, "adjustGunForBodyTurn", adjustGunForBodyTurn,
            "adjustRadarForBodyTurn", adjustRadarForBodyTurn, "adjustRadarForGunTurn", adjustRadarForGunTurn,
            "rescan", rescan, "fireAssist", fireAssist, "bodyColor", bodyColor, "turretColor", turretColor,
            "radarColor", radarColor, "bulletColor", bulletColor, "scanColor", scanColor, "tracksColor", tracksColor,
            "gunColor", gunColor, "stdOut", stdOut, "stdErr", stdErr, "teamMessages", teamMessages,
            "debugGraphics", debugGraphics};
    }
}
