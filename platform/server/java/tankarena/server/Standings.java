package tankarena.server;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import tankarena.json.Json;

/**
 * The game's score table, kept per bot (also in team games): each round's scores added into running
 * totals, the places per round, and
 * the results as sent on the wire (every component rounded to an integer, the kill bonus truncated;
 * the total is the rounded sum of the unrounded parts, so the parts need not add up to it).
 *
 * Ranking is "shared placement": equal totals share a rank and the next rank skips. Rows are
 * ordered by total, then by participant id, so equal totals never hide a participant.
 */
final class Standings {
    /** A row of the observers' results: a team (the sum of its bots' rows) or a bot in no team. */
    static final class Side {
        final int id;
        final String name;
        final String version;
        final boolean team;
        /** Indexes of its bots' rows. */
        final int[] rows;

        Side(int id, String name, String version, boolean team, int[] rows) {
            this.id = id;
            this.name = name;
            this.version = version;
            this.team = team;
            this.rows = rows;
        }
    }

    private final int[] ids;
    private final List<Side> sides;
    private final Arena.Score[] totals;
    private final int[] firstPlaces;
    private final int[] secondPlaces;
    private final int[] thirdPlaces;

    /** One row per bot, none in a team. */
    Standings(int[] ids, String[] names, String[] versions) {
        this(ids, soloSides(ids, names, versions));
    }

    /**
     * One row per bot ({@code ids}), scored and ranked on its own, as each bot is told its results;
     * the observers get one row per side, a team's the sum of its bots' rows, place counts included.
     */
    Standings(int[] ids, List<Side> sides) {
        this.ids = ids;
        this.sides = sides;
        int n = ids.length;
        totals = new Arena.Score[n];
        for (int i = 0; i < n; i++) {
            totals[i] = new Arena.Score();
        }
        firstPlaces = new int[n];
        secondPlaces = new int[n];
        thirdPlaces = new int[n];
    }

    private static List<Side> soloSides(int[] ids, String[] names, String[] versions) {
        List<Side> sides = new ArrayList<>(ids.length);
        for (int i = 0; i < ids.length; i++) {
            sides.add(new Side(ids[i], names[i], versions[i], false, new int[] {i}));
        }
        return sides;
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

    /** ResultsForBot of participant {@code id}: its own running totals so far, ranked among the bots. */
    Map<String, Object> resultsForBot(int id) {
        double[] t = runningTotals();
        int[] ranks = ranks(t);
        for (int i = 0; i < ids.length; i++) {
            if (ids[i] == id) {
                return results(totals[i], ranks[i], firstPlaces[i], secondPlaces[i], thirdPlaces[i]);
            }
        }
        throw new IllegalArgumentException("no participant " + id);
    }

    /** ResultsForObserver rows, one per side: running totals so far, best first. */
    List<Object> resultsForObservers() {
        int n = sides.size();
        Arena.Score[] sums = new Arena.Score[n];
        int[][] places = new int[n][3];
        double[] t = new double[n];
        for (int g = 0; g < n; g++) {
            sums[g] = new Arena.Score();
            for (int r : sides.get(g).rows) {
                sums[g].add(totals[r]);
                places[g][0] += firstPlaces[r];
                places[g][1] += secondPlaces[r];
                places[g][2] += thirdPlaces[r];
            }
            t[g] = sums[g].total();
        }
        int[] ranks = ranks(t);
        List<Object> rows = new ArrayList<>(n);
        for (int g : order(t)) {
            Side side = sides.get(g);
            Map<String, Object> row = Json.obj("id", (long) side.id, "name", side.name, "version", side.version,
                "isTeam", side.team);
            row.putAll(results(sums[g], ranks[g], places[g][0], places[g][1], places[g][2]));
            rows.add(row);
        }
        return rows;
    }

    private static Map<String, Object> results(Arena.Score s, int rank, int first, int second, int third) {
        return Json.obj(
            "rank", (long) rank,
            "survival", Math.round(s.survival),
            "lastSurvivorBonus", Math.round(s.lastSurvivorBonus),
            "bulletDamage", Math.round(s.bulletDamage),
            "bulletKillBonus", (long) s.bulletKillBonus,
            "ramDamage", Math.round(s.ramDamage),
            "ramKillBonus", Math.round(s.ramKillBonus),
            "totalScore", Math.round(s.total()),
            "firstPlaces", (long) first,
            "secondPlaces", (long) second,
            "thirdPlaces", (long) third);
    }
}
