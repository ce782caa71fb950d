package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/**
 * The game's score table: each round's scores added into running totals, the places per round, and
 * the results as sent on the wire (every component rounded to an integer, the kill bonus truncated;
 * the total is the rounded sum of the unrounded parts, so the parts need not add up to it).
 *
 * Ranking is "shared placement": equal totals share a rank and the next rank skips. Rows are
 * ordered by total, then by participant id, so equal totals never hide a participant.
 */
final class Standings {
    private final int[] ids;
    private final String[] names;
    private final String[] versions;
    private final Boolean[] teams;
    private final Arena.Score[] totals;
    private final int[] firstPlaces;
    private final int[] secondPlaces;
    private final int[] thirdPlaces;

    Standings(int[] ids, String[] names, String[] versions) {
        this(ids, names, versions, new Boolean[ids.length]);
    }

    /** One row per side: {@code teams[i]} true for a team (its id, name and version), else a bot. */
    Standings(int[] ids, String[] names, String[] versions, Boolean[] teams) {
        this.ids = ids;
        this.names = names;
        this.versions = versions;
        this.teams = teams;
        int n = ids.length;
        totals = new Arena.Score[n];
        for (int i = 0; i < n; i++) {
            totals[i] = new Arena.Score();
        }
        firstPlaces = new int[n];
        secondPlaces = new int[n];
        thirdPlaces = new int[n];
    }

    /**
     * Books a finished round: ranks it by the round's own totals, counts the places, adds the
     * round's scores to the running totals. {@code roundScores[i]} belongs to {@code ids[i]}.
     * Gives the ids ranked first in the round.
     */
    List<Integer> bookRound(Arena.Score[] roundScores) {
        double[] roundTotals = new double[ids.length];
        for (int i = 0; i < ids.length; i++) {
            roundTotals[i] = roundScores[i].total();
        }
        int[] ranks = ranks(roundTotals);
        List<Integer> winners = new ArrayList<>();
        for (int i = 0; i < ids.length; i++) {
            if (ranks[i] == 1) {
                firstPlaces[i]++;
                winners.add(ids[i]);
            } else if (ranks[i] == 2) {
                secondPlaces[i]++;
            } else if (ranks[i] == 3) {
                thirdPlaces[i]++;
            }
            totals[i].add(roundScores[i]);
        }
        return winners;
    }

    /**
     * Shared-placement ranks of {@code totals}: 1 for the highest; equal totals share a rank and
     * the next distinct total gets its position in the ordering (1, 1, 3).
     */
    static int[] ranks(double[] totals) {
        Integer[] order = order(totals);
        int[] ranks = new int[totals.length];
        for (int pos = 0; pos < order.length; pos++) {
            int i = order[pos];
            boolean tie = pos > 0 && totals[order[pos - 1]] == totals[i];
            ranks[i] = tie ? ranks[order[pos - 1]] : pos + 1;
        }
        return ranks;
    }

    /** Indexes sorted by total, highest first; equal totals keep index order (stable sort). */
    private static Integer[] order(double[] totals) {
        Integer[] order = new Integer[totals.length];
        for (int i = 0; i < order.length; i++) {
            order[i] = i;
        }
        java.util.Arrays.sort(order, new java.util.Comparator<Integer>() {
            @Override
            public int compare(Integer a, Integer b) {
                return Double.compare(totals[b], totals[a]);
            }
        });
        return order;
    }

    private double[] runningTotals() {
        double[] t = new double[ids.length];
        for (int i = 0; i < ids.length; i++) {
            t[i] = totals[i].total();
        }
        return t;
    }

    int size() {
        return ids.length;
    }

    int id(int index) {
        return ids[index];
    }

    /** ResultsForBot of the row at {@code index}: the running totals so far. */
    Map<String, Object> resultsAt(int index) {
        return results(index, ranks(runningTotals())[index]);
    }

    /** ResultsForBot of participant {@code id}: the running totals so far. */
    Map<String, Object> resultsForBot(int id) {
        double[] t = runningTotals();
        int[] ranks = ranks(t);
        for (int i = 0; i < ids.length; i++) {
            if (ids[i] == id) {
                return results(i, ranks[i]);
            }
        }
        throw new IllegalArgumentException("no participant " + id);
    }

    /** ResultsForObserver rows: running totals so far, best first. */
    List<Object> resultsForObservers() {
        double[] t = runningTotals();
        int[] ranks = ranks(t);
        List<Object> rows = new ArrayList<>(ids.length);
        for (int i : order(t)) {
            Map<String, Object> row = Json.obj("id", (long) ids[i], "name", names[i], "version", versions[i],
                "isTeam", Boolean.TRUE.equals(teams[i]));
            row.putAll(results(i, ranks[i]));
            rows.add(row);
        }
        return rows;
    }

    private Map<String, Object> results(int i, int rank) {
        Arena.Score s = totals[i];
        return Json.obj(
            "rank", (long) rank,
            "survival", Math.round(s.survival),
            "lastSurvivorBonus", Math.round(s.lastSurvivorBonus),
            "bulletDamage", Math.round(s.bulletDamage),
            "bulletKillBonus", (long) s.bulletKillBonus,
            "ramDamage", Math.round(s.ramDamage),
            "ramKillBonus", Math.round(s.ramKillBonus),
            "totalScore", Math.round(s.total()),
            "firstPlaces", (long) firstPlaces[i],
            "secondPlaces", (long) secondPlaces[i],
            "thirdPlaces", (long) thirdPlaces[i]);
    }
}
