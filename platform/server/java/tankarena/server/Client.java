package tankarena.server;

import java.util.Map;

/**
 * One open WebSocket connection and what the server knows of it: its session id, the peer's
 * address, and, once it has sent an accepted handshake, its role and the handshake's details.
 * Owned by the game thread; only {@link Link} methods are called from elsewhere.
 */
final class Client {
    /** The transport side of a connection. Sending never blocks; closing is asynchronous. */
    interface Link {
        void send(String text);

        void close(int code, String reason);
    }

    enum Role { NONE, BOT, OBSERVER, CONTROLLER }

    final Link link;
    final String sessionId;
    /** The peer's IP address as text ("127.0.0.1") and TCP port. */
    final String host;
    final int port;
    Role role = Role.NONE;
    String name;
    String version;
    /** For a bot: its handshake's fields as listed in BotListUpdate, without host and port. */
    Map<String, Object> info;
    boolean open = true;
    /** Set once a control message from this connection (not a controller's) has been refused and logged. */
    boolean controlRefused;
    /** A bot's policies set by BotPolicyUpdate, kept for its later games; null when never set. */
    Boolean debuggingPolicy;
    Boolean breakpointPolicy;
    /** Where sends are recorded; null when not tracing. */
    Trace trace;

    Client(Link link, String sessionId, String host, int port) {
        this.link = link;
        this.sessionId = sessionId;
        this.host = host;
        this.port = port;
    }

    void send(String text) {
        if (open) {
            if (trace != null) {
                trace.record(false, this, text);
            }
            link.send(text);
        }
    }

    boolean isObserver() {
        return role == Role.OBSERVER || role == Role.CONTROLLER;
    }

    String who() {
        return name + " " + version;
    }
}
