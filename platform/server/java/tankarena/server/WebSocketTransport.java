package tankarena.server;

import java.io.IOException;
import java.net.InetSocketAddress;
import java.nio.channels.ServerSocketChannel;

import org.eclipse.jetty.server.HttpConfiguration;
import org.eclipse.jetty.server.HttpConnectionFactory;
import org.eclipse.jetty.server.Server;
import org.eclipse.jetty.server.ServerConnector;
import org.eclipse.jetty.util.thread.QueuedThreadPool;
import org.eclipse.jetty.websocket.api.BatchMode;
import org.eclipse.jetty.websocket.api.RemoteEndpoint;
import org.eclipse.jetty.websocket.api.Session;
import org.eclipse.jetty.websocket.api.WebSocketListener;
import org.eclipse.jetty.websocket.api.WriteCallback;
import org.eclipse.jetty.websocket.server.WebSocketHandler;
import org.eclipse.jetty.websocket.servlet.ServletUpgradeRequest;
import org.eclipse.jetty.websocket.servlet.ServletUpgradeResponse;
import org.eclipse.jetty.websocket.servlet.WebSocketCreator;
import org.eclipse.jetty.websocket.servlet.WebSocketServletFactory;

/**
 * WebSocket (RFC 6455) through Jetty 9.4: framing, ping/pong, the close handshake and the upgrade on
 * any request path are Jetty's. Each text frame is handed to the {@link GameServer} as one message;
 * binary frames are ignored. No extensions are negotiated (permessage-deflate included), as with
 * the reference server.
 *
 * The listening socket is bound by the caller before Jetty is even loaded, so the port accepts
 * connections (they wait in the listen backlog) while Jetty starts.
 */
final class WebSocketTransport {
    /** Larger text messages close the connection with 1009 (message too big). */
    static final int MAX_MESSAGE_BYTES = 1 << 20;
    /** Messages queued for a peer that does not read; beyond this the connection is dropped. */
    static final int MAX_QUEUED_FRAMES = 4096;

    private WebSocketTransport() {}

    /** Starts Jetty on the already bound {@code channel}; connections are passed to {@code server}. */
    static Server start(ServerSocketChannel channel, GameServer server) throws Exception {
        QueuedThreadPool pool = new QueuedThreadPool(32, 2);
        pool.setName("ws");
        pool.setDaemon(true);
        Server jetty = new Server(pool);
        // No Date header (formatting it loads time-zone and locale data: tens of milliseconds on the
        // first response) and no Server header.
        HttpConfiguration http = new HttpConfiguration();
        http.setSendDateHeader(false);
        http.setSendServerVersion(false);
        ServerConnector connector = new ServerConnector(jetty, 1, 1, new HttpConnectionFactory(http));
        connector.open(channel);
        jetty.addConnector(connector);
        jetty.setHandler(new WebSocketHandler() {
            @Override
            public void configure(WebSocketServletFactory factory) {
                factory.getPolicy().setMaxTextMessageSize(MAX_MESSAGE_BYTES);
                factory.getPolicy().setMaxTextMessageBufferSize(MAX_MESSAGE_BYTES);
                factory.getPolicy().setIdleTimeout(0); // a quiet peer is not a dead one
                factory.setCreator(new WebSocketCreator() {
                    @Override
                    public Object createWebSocket(ServletUpgradeRequest req, ServletUpgradeResponse resp) {
                        resp.setExtensions(new java.util.ArrayList<>()); // none negotiated
                        return new Endpoint(server);
                    }
                });
            }
        });
        jetty.start();
        return jetty;
    }

    /** One connection: Jetty's listener on one side, the game server's {@link Client.Link} on the other. */
    static final class Endpoint implements WebSocketListener, Client.Link, WriteCallback {
        private final GameServer server;
        private Session session;
        private RemoteEndpoint remote;
        private Client client;

        Endpoint(GameServer server) {
            this.server = server;
        }

        @Override
        public void onWebSocketConnect(Session s) {
            session = s;
            remote = s.getRemote();
            remote.setBatchMode(BatchMode.OFF);
            remote.setMaxOutgoingFrames(MAX_QUEUED_FRAMES);
            InetSocketAddress peer = s.getRemoteAddress();
            client = new Client(this, server.newSessionId(), peer.getAddress().getHostAddress(), peer.getPort());
            server.opened(client);
        }

        @Override
        public void onWebSocketText(String text) {
            server.received(client, text);
        }

        @Override
        public void onWebSocketBinary(byte[] payload, int offset, int len) {
            // Not part of the protocol: ignored.
        }

        @Override
        public void onWebSocketClose(int statusCode, String reason) {
            if (client != null) {
                server.closed(client);
            }
        }

        @Override
        public void onWebSocketError(Throwable cause) {
            if (client != null) {
                server.closed(client);
            }
        }

        /** Never throws: a connection that is closing just loses the message (its close is on the way). */
        @Override
        public void send(String text) {
            try {
                remote.sendString(text, this);
            } catch (RuntimeException e) {
                writeFailed(e);
            }
        }

        @Override
        public void close(int code, String reason) {
            try {
                session.close(code, reason);
            } catch (RuntimeException e) {
                writeFailed(e);
            }
        }

        @Override
        public void writeSuccess() {
            // Nothing to do.
        }

        @Override
        public void writeFailed(Throwable cause) {
            // The peer is gone or stopped reading long ago: drop it; the close reaches the server.
            try {
                session.disconnect();
            } catch (IOException e) {
                // Already disconnected.
            }
        }
    }
}
