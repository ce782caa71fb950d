package dev.robocode.tankroyale.client.model;

import java.util.Objects;

/** A bot's state at one turn, as observers see it. Directions in degrees, colours as #RGB or #RRGGBB text. */
public final class BotState {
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
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BotState)) {
            return false;
        }
        BotState o = (BotState) other;
        return isDroid == o.isDroid
            && id == o.id
            && Objects.equals(sessionId, o.sessionId)
            && Objects.equals(name, o.name)
            && Objects.equals(version, o.version)
            && Double.compare(energy, o.energy) == 0
            && Double.compare(x, o.x) == 0
            && Double.compare(y, o.y) == 0
            && Double.compare(direction, o.direction) == 0
            && Double.compare(gunDirection, o.gunDirection) == 0
            && Double.compare(radarDirection, o.radarDirection) == 0
            && Double.compare(radarSweep, o.radarSweep) == 0
            && Double.compare(speed, o.speed) == 0
            && Double.compare(turnRate, o.turnRate) == 0
            && Double.compare(gunTurnRate, o.gunTurnRate) == 0
            && Double.compare(radarTurnRate, o.radarTurnRate) == 0
            && Double.compare(gunHeat, o.gunHeat) == 0
            && enemyCount == o.enemyCount
            && Objects.equals(bodyColor, o.bodyColor)
            && Objects.equals(turretColor, o.turretColor)
            && Objects.equals(radarColor, o.radarColor)
            && Objects.equals(bulletColor, o.bulletColor)
            && Objects.equals(scanColor, o.scanColor)
            && Objects.equals(tracksColor, o.tracksColor)
            && Objects.equals(gunColor, o.gunColor)
            && isDebuggingEnabled == o.isDebuggingEnabled
            && Objects.equals(stdOut, o.stdOut)
            && Objects.equals(stdErr, o.stdErr)
            && Objects.equals(debugGraphics, o.debugGraphics);
    }

    @Override
    public int hashCode() {
        return Objects.hash(isDroid, id, sessionId, name, version, energy, x, y, direction, gunDirection, radarDirection, radarSweep, speed, turnRate, gunTurnRate, radarTurnRate, gunHeat, enemyCount, bodyColor, turretColor, radarColor, bulletColor, scanColor, tracksColor, gunColor, isDebuggingEnabled, stdOut, stdErr, debugGraphics);
    }

    @Override
    public String toString() {
        return "BotState(" + "isDroid=" + isDroid
            + ", id=" + id
            + ", sessionId=" + sessionId
            + ", name=" + name
            + ", version=" + version
            + ", energy=" + energy
            + ", x=" + x
            + ", y=" + y
            + ", direction=" + direction
            + ", gunDirection=" + gunDirection
            + ", radarDirection=" + radarDirection
            + ", radarSweep=" + radarSweep
            + ", speed=" + speed
            + ", turnRate=" + turnRate
            + ", gunTurnRate=" + gunTurnRate
            + ", radarTurnRate=" + radarTurnRate
            + ", gunHeat=" + gunHeat
            + ", enemyCount=" + enemyCount
            + ", bodyColor=" + bodyColor
            + ", turretColor=" + turretColor
            + ", radarColor=" + radarColor
            + ", bulletColor=" + bulletColor
            + ", scanColor=" + scanColor
            + ", tracksColor=" + tracksColor
            + ", gunColor=" + gunColor
            + ", isDebuggingEnabled=" + isDebuggingEnabled
            + ", stdOut=" + stdOut
            + ", stdErr=" + stdErr
            + ", debugGraphics=" + debugGraphics + ")";
    }
}
