package tankarena.server;

import org.eclipse.jetty.util.log.Logger;

/**
 * Jetty's logger, installed by system property before Jetty loads: Jetty says nothing, so standard
 * output holds only the server's own lines. (Every failure Jetty would report reaches the server
 * anyway as a closed connection.)
 */
public final class QuietJettyLog implements Logger {
    public QuietJettyLog() {}

    @Override
    public String getName() {
        return "quiet";
    }

    @Override
    public void warn(String msg, Object... args) {}

    @Override
    public void warn(Throwable thrown) {}

    @Override
    public void warn(String msg, Throwable thrown) {}

    @Override
    public void info(String msg, Object... args) {}

    @Override
    public void info(Throwable thrown) {}

    @Override
    public void info(String msg, Throwable thrown) {}

    @Override
    public boolean isDebugEnabled() {
        return false;
    }

    @Override
    public void setDebugEnabled(boolean enabled) {}

    @Override
    public void debug(String msg, Object... args) {}

    @Override
    public void debug(String msg, long value) {}

    @Override
    public void debug(Throwable thrown) {}

    @Override
    public void debug(String msg, Throwable thrown) {}

    @Override
    public Logger getLogger(String name) {
        return this;
    }

    @Override
    public void ignore(Throwable ignored) {}
}
