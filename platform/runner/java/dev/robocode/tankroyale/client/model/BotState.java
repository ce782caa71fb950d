package dev.robocode.tankroyale.client.model;

import tankarena.runner.Data;

/** A bot's state at one turn, as observers see it. Directions in degrees, colours as #RGB or #RRGGBB text. */
public final class BotState extends Data {
    private final boolean isDroid;
    private final int id;
    private final String sessionId;
    private final String name;
    private final String version;
    private final double energy;
    private final double x;
    private final double y;
    private final double direction;
    private final double gunDirection;
    private final double radarDirection;
    private final double radarSweep;
    private final double speed;
    private final double turnRate;
    private final double gunTurnRate;
    private final double radarTurnRate;
    private final double gunHeat;
    private final int enemyCount;
    private final String bodyColor;
    private final String turretColor;
    private final String radarColor;
    private final String bulletColor;
    private final String scanColor;
    private final String tracksColor;
    private final String gunColor;
    private final boolean isDebuggingEnabled;
    private final String stdOut;
    private final String stdErr;
    private final String debugGraphics;

    public BotState(boolean isDroid, int id, String sessionId, String name, String version, double energy, double x, double y, double direction, double gunDirection, double radarDirection, double radarSweep, double speed, double turnRate, double gunTurnRate, double radarTurnRate, double gunHeat, int enemyCount, String bodyColor, String turretColor, String radarColor, String bulletColor, String scanColor, String tracksColor, String gunColor, boolean isDebuggingEnabled, String stdOut, String stdErr, String debugGraphics) {
        this.isDroid = isDroid;
        this.id = id;
        this.sessionId = sessionId;
        this.name = name;
        this.version = version;
        this.energy = energy;
        this.x = x;
        this.y = y;
        this.direction = direction;
        this.gunDirection = gunDirection;
        this.radarDirection = radarDirection;
        this.radarSweep = radarSweep;
        this.speed = speed;
        this.turnRate = turnRate;
        this.gunTurnRate = gunTurnRate;
        this.radarTurnRate = radarTurnRate;
        this.gunHeat = gunHeat;
        this.enemyCount = enemyCount;
        this.bodyColor = bodyColor;
        this.turretColor = turretColor;
        this.radarColor = radarColor;
        this.bulletColor = bulletColor;
        this.scanColor = scanColor;
        this.tracksColor = tracksColor;
        this.gunColor = gunColor;
        this.isDebuggingEnabled = isDebuggingEnabled;
        this.stdOut = stdOut;
        this.stdErr = stdErr;
        this.debugGraphics = debugGraphics;
    }

    public boolean isDroid() {
        return isDroid;
    }

    public int getId() {
        return id;
    }

    public String getSessionId() {
        return sessionId;
    }

    public String getName() {
        return name;
    }

    public String getVersion() {
        return version;
    }

    public double getEnergy() {
        return energy;
    }

    public double getX() {
        return x;
    }

    public double getY() {
        return y;
    }

    public double getDirection() {
        return direction;
    }

    public double getGunDirection() {
        return gunDirection;
    }

    public double getRadarDirection() {
        return radarDirection;
    }

    public double getRadarSweep() {
        return radarSweep;
    }

    public double getSpeed() {
        return speed;
    }

    public double getTurnRate() {
        return turnRate;
    }

    public double getGunTurnRate() {
        return gunTurnRate;
    }

    public double getRadarTurnRate() {
        return radarTurnRate;
    }

    public double getGunHeat() {
        return gunHeat;
    }

    public int getEnemyCount() {
        return enemyCount;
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

    public boolean isDebuggingEnabled() {
        return isDebuggingEnabled;
    }

    public String getStdOut() {
        return stdOut;
    }

    public String getStdErr() {
        return stdErr;
    }

    public String getDebugGraphics() {
        return debugGraphics;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"isDroid", isDroid, "id", id, "sessionId", sessionId, "name", name, "version", version,
            "energy", energy, "x", x, "y", y, "direction", direction, "gunDirection", gunDirection,
            "radarDirection", radarDirection, "radarSweep", radarSweep, "speed", speed, "turnRate", turnRate,
            "gunTurnRate", gunTurnRate, "radarTurnRate", radarTurnRate, "gunHeat", gunHeat,
            "enemyCount", enemyCount, "bodyColor", bodyColor, "turretColor", turretColor, "radarColor", radarColor,
            "bulletColor", bulletColor, "scanColor", scanColor, "tracksColor", tracksColor, "gunColor", gunColor,
            "isDebuggingEnabled", isDebuggingEnabled, "stdOut", stdOut, "stdErr", stdErr,
            "debugGraphics", debugGraphics};
    }
}
