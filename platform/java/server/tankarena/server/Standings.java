package tankarena.server;

import java.util.ArrayList;
import java.util.List;

import tankarena.json.Json;

/**
 * Ranks and score tables of a battle: per round from the finished Simulation, and the running
 * battle totals. Scores are whole points (rounded once, at the end of each round) and never
 * negative, because every part of a score only ever grows.
 *
 * Ranking uses competition ranks: a bot's rank is 1 + the number of bots strictly ahead of it, so
 * bots that tie share a rank. Tables list bots by rank, and by the battle's bot order within a rank.
 */
final class Standings {
    private final List<String> names;
    private final long[] totalScore;
    private final long[] firstPlaces;
    private final long[] survivalCount;

    Standings(List<String> names) {
        this.names = List.copyOf(names);
        int n = names.size();
        totalScore = new long[n];
        firstPlaces = new long[n];
        survivalCount = new long[n];
    }

    /** Books a finished round and gives its "round_ended" results array. */
    List<Object> bookRound(Simulation sim) {
        int n = names.size();
        long[] score = new long[n];
        boolean[] survived = new boolean[n];
        long[] lastTurn = new long[n];
        for (int i = 0; i < n; i++) {
            Simulation.Tank t = sim.tank(i);
            score[i] = Math.round(t.score());
            survived[i] = t.alive;
            lastTurn[i] = t.alive ? Long.MAX_VALUE : t.deathTurn;
        }
        // Ahead: more points; on equal points, alive beats dead and a later death beats an earlier one.
        long[] rank = ranks(n, (a, b) -> compare(score[a], score[b], lastTurn[a], lastTurn[b], 0, 0));
        List<Object> results = new ArrayList<>();
        for (int i : byRank(rank)) {
            totalScore[i] += score[i];
            if (rank[i] == 1) {
                firstPlaces[i]++;
            }
            if (survived[i]) {
                survivalCount[i]++;
            }
            results.add(Json.obj("name", names.get(i), "score", score[i], "rank", rank[i],
                "survived", survived[i]));
        }
        return results;
    }

    /** The "battle_ended" results array from the rounds booked so far. */
    List<Object> battleResults() {
        int n = names.size();
        long[] rank = ranks(n, (a, b) -> compare(totalScore[a], totalScore[b], firstPlaces[a],
            firstPlaces[b], survivalCount[a], survivalCount[b]));
        List<Object> results = new ArrayList<>();
        for (int i : byRank(rank)) {
            results.add(Json.obj("name", names.get(i), "totalScore", totalScore[i], "rank", rank[i],
                "firstPlaces", firstPlaces[i], "survivalCount", survivalCount[i]));
        }
        return results;
    }

    private interface Order {
        /** Positive when bot a is ahead of bot b, 0 when they tie. */
        int compare(int a, int b);
    }

    private static int compare(long a1, long b1, long a2, long b2, long a3, long b3) {
        if (a1 != b1) {
            return Long.compare(a1, b1);
        }
        if (a2 != b2) {
            return Long.compare(a2, b2);
        }
        return Long.compare(a3, b3);
    }

    private static long[] ranks(int n, Order order) {
        long[] rank = new long[n];
        for (int i = 0; i < n; i++) {
            rank[i] = 1;
            for (int j = 0; j < n; j++) {
                if (order.compare(j, i) > 0) {
                    rank[i]++;
                }
            }
        }
        return rank;
    }

    /** Bot indexes by rank; a stable order, so equal ranks keep the battle's bot order. */
    private static int[] byRank(long[] rank) {
        int n = rank.length;
        int[] idx = new int[n];
        int k = 0;
        for (long r = 1; r <= n; r++) {
            for (int i = 0; i < n; i++) {
                if (rank[i] == r) {
                    idx[k++] = i;
                }
            }
        }
        return idx;
    }
}
