package dev.robocode.tankroyale.runner;

import java.util.Map;
import java.util.Objects;

/** How far the booted bots have got in connecting to the server. */
public final class BootProgress {
    private final Map<BotIdentity, Integer> expected;
    private final Map<BotIdentity, Integer> connected;
    private final Map<BotIdentity, Integer> pending;
    private final long elapsedMs;
    private final long timeoutMs;
    private final int totalExpected;
    private final int totalConnected;

    public BootProgress(Map<BotIdentity, Integer> expected, Map<BotIdentity, Integer> connected, Map<BotIdentity, Integer> pending, long elapsedMs, long timeoutMs, int totalExpected, int totalConnected) {
        this.expected = expected;
        this.connected = connected;
        this.pending = pending;
        this.elapsedMs = elapsedMs;
        this.timeoutMs = timeoutMs;
        this.totalExpected = totalExpected;
        this.totalConnected = totalConnected;
    }

    public Map<BotIdentity, Integer> getExpected() {
        return expected;
    }

    public Map<BotIdentity, Integer> getConnected() {
        return connected;
    }

    public Map<BotIdentity, Integer> getPending() {
        return pending;
    }

    public long getElapsedMs() {
        return elapsedMs;
    }

    public long getTimeoutMs() {
        return timeoutMs;
    }

    public int getTotalExpected() {
        return totalExpected;
    }

    public int getTotalConnected() {
        return totalConnected;
    }

    @Override
    public boolean equals(Object other) {
        if (this == other) {
            return true;
        }
        if (!(other instanceof BootProgress)) {
            return false;
        }
        BootProgress o = (BootProgress) other;
        return Objects.equals(expected, o.expected)
            && Objects.equals(connected, o.connected)
            && Objects.equals(pending, o.pending)
            && elapsedMs == o.elapsedMs
            && timeoutMs == o.timeoutMs
            && totalExpected == o.totalExpected
            && totalConnected == o.totalConnected;
    }

    @Override
    public int hashCode() {
        return Objects.hash(expected, connected, pending, elapsedMs, timeoutMs, totalExpected, totalConnected);
    }

    @Override
    public String toString() {
        return "BootProgress(" + "expected=" + expected
            + ", connected=" + connected
            + ", pending=" + pending
            + ", elapsedMs=" + elapsedMs
            + ", timeoutMs=" + timeoutMs
            + ", totalExpected=" + totalExpected
            + ", totalConnected=" + totalConnected + ")";
    }
}
