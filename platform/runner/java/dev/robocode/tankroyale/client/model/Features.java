package dev.robocode.tankroyale.client.model;

import tankarena.runner.Data;

/** What the server announces it supports in its handshake: debug mode and breakpoint mode. */
public final class Features extends Data {
    private final boolean debugMode;
    private final boolean breakpointMode;

    public Features(boolean debugMode, boolean breakpointMode) {
        this.debugMode = debugMode;
        this.breakpointMode = breakpointMode;
    }

    public Features() {
        this(false, false);
    }

    public boolean getDebugMode() {
        return debugMode;
    }

    public boolean getBreakpointMode() {
        return breakpointMode;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"debugMode", debugMode, "breakpointMode", breakpointMode};
    }
}
