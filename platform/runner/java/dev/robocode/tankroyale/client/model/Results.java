package dev.robocode.tankroyale.client.model;

import tankarena.runner.Data;

/** One participant's results: running totals over the rounds played so far, as the server reports them. */
public final class Results extends Data {
    private final int id;
    private final String name;
    private final String version;
    private final Boolean isTeam;
    private final int rank;
    private final int survival;
    private final int lastSurvivorBonus;
    private final int bulletDamage;
    private final int bulletKillBonus;
    private final int ramDamage;
    private final int ramKillBonus;
    private final int totalScore;
    private final int firstPlaces;
    private final int secondPlaces;
    private final int thirdPlaces;

    public Results(int id, String name, String version, Boolean isTeam, int rank, int survival, int lastSurvivorBonus, int bulletDamage, int bulletKillBonus, int ramDamage, int ramKillBonus, int totalScore, int firstPlaces, int secondPlaces, int thirdPlaces) {
        this.id = id;
        this.name = name;
        this.version = version;
        this.isTeam = isTeam;
        this.rank = rank;
        this.survival = survival;
        this.lastSurvivorBonus = lastSurvivorBonus;
        this.bulletDamage = bulletDamage;
        this.bulletKillBonus = bulletKillBonus;
        this.ramDamage = ramDamage;
        this.ramKillBonus = ramKillBonus;
        this.totalScore = totalScore;
        this.firstPlaces = firstPlaces;
        this.secondPlaces = secondPlaces;
        this.thirdPlaces = thirdPlaces;
    }

    public int getId() {
        return id;
    }

    public String getName() {
        return name;
    }

    public String getVersion() {
        return version;
    }

    public Boolean isTeam() {
        return isTeam;
    }

    public int getRank() {
        return rank;
    }

    public int getSurvival() {
        return survival;
    }

    public int getLastSurvivorBonus() {
        return lastSurvivorBonus;
    }

    public int getBulletDamage() {
        return bulletDamage;
    }

    public int getBulletKillBonus() {
        return bulletKillBonus;
    }

    public int getRamDamage() {
        return ramDamage;
    }

    public int getRamKillBonus() {
        return ramKillBonus;
    }

    public int getTotalScore() {
        return totalScore;
    }

    public int getFirstPlaces() {
        return firstPlaces;
    }

    public int getSecondPlaces() {
        return secondPlaces;
    }

    public int getThirdPlaces() {
        return thirdPlaces;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"id", id, "name", name, "version", version, "isTeam", isTeam, "rank", rank,
            "survival", survival, "lastSurvivorBonus", lastSurvivorBonus, "bulletDamage", bulletDamage,
            "bulletKillBonus", bulletKillBonus, "ramDamage", ramDamage, "ramKillBonus", ramKillBonus,
            "totalScore", totalScore, "firstPlaces", firstPlaces, "secondPlaces", secondPlaces,
            "thirdPlaces", thirdPlaces};
    }
}
