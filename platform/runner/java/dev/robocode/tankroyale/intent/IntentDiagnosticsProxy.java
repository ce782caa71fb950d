package dev.robocode.tankroyale.intent;

import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

import tankarena.runner.IntentRelay;

/**
 * A WebSocket proxy between bots and a game server that keeps every intent the bots send: bots connect
 * to {@link #getProxyUrl()} instead of the server, and each bot connection gets a relay connection of its
 * own to the server, with every message passed on unchanged both ways. The server therefore sees the
 * relays' addresses. Listens on the loopback interface only, on a free port.
 */
public final class IntentDiagnosticsProxy implements AutoCloseable {
    static final long START_TIMEOUT_MS = 5_000;

    private final String serverUrl;
    private final IntentStore store = new IntentStore();
    private final CountDownLatch listening = new CountDownLatch(1);
    private volatile ServerSocket listener;
    private volatile boolean running;

    public IntentDiagnosticsProxy(String serverUrl) {
        this.serverUrl = serverUrl;
    }

    /**
     * Starts listening on a free port, waiting up to 5 s for it.
     *
     * @throws IllegalStateException when the proxy could not listen in time
     */
    public void start() {
        Thread acceptor = new Thread(this::acceptLoop, "intent-proxy");
        acceptor.setDaemon(true);
        acceptor.start();
        boolean started;
        try {
            started = listening.await(START_TIMEOUT_MS, TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            started = false;
        }
        if (!started || !running) {
            close();
            throw new IllegalStateException("Intent diagnostics proxy failed to start within " + START_TIMEOUT_MS + "ms");
        }
    }

    private void acceptLoop() {
        ServerSocket s;
        try {
            s = new ServerSocket(0, 50, InetAddress.getLoopbackAddress());
        } catch (IOException e) {
            listening.countDown();
            return;
        }
        listener = s;
        running = true;
        listening.countDown();
        while (running) {
            Socket bot;
            try {
                bot = s.accept();
            } catch (IOException e) {
                break;
            }
            Thread relay = new Thread(() -> IntentRelay.serve(bot, serverUrl, store), "intent-relay-setup");
            relay.setDaemon(true);
            relay.start();
        }
        running = false;
    }

    /** Stops taking new bot connections; relays already set up end with their connections. */
    @Override
    public void close() {
        running = false;
        ServerSocket s = listener;
        if (s != null) {
            try {
                s.close();
            } catch (IOException e) {
                // Closed already.
            }
        }
    }

    public IntentStore getStore() {
        return store;
    }

    /** The port bots connect to; 0 before {@link #start()}. */
    public int getPort() {
        ServerSocket s = listener;
        return s == null ? 0 : s.getLocalPort();
    }

    public String getProxyUrl() {
        return "ws://localhost:" + getPort();
    }

    public boolean isRunning() {
        return running;
    }
}
