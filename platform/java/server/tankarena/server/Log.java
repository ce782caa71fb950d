package tankarena.server;

import java.io.PrintStream;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;

/**
 * The server's log on standard output.
 *
 * Whoever starts the server may stop reading its output once the readiness line has come, so a
 * write could block for good once the pipe is full. Start-up lines are therefore written directly,
 * and everything after goes through a bounded queue drained by one daemon thread: when the reader
 * has gone away the queue fills up and further lines are dropped, while the battles go on.
 */
final class Log {
    private static final BlockingQueue<String> QUEUE = new ArrayBlockingQueue<>(256);
    private static final PrintStream OUT = System.out;
    private static volatile boolean started;

    private Log() {}

    /** Written at once; for the start-up lines, before anything could stall the pipe. */
    static void direct(String line) {
        OUT.println("[arena] " + line);
        OUT.flush();
    }

    static synchronized void startBackground() {
        if (started) {
            return;
        }
        started = true;
        Thread t = new Thread("log") {
            @Override
            public void run() {
                drain();
            }
        };
        t.setDaemon(true);
        t.start();
    }

    /** Queued; silently dropped when nobody has been reading for a while. */
    static void info(String line) {
        if (!started) {
            direct(line);
            return;
        }
        QUEUE.offer("[arena] " + line);
    }

    private static void drain() {
        try {
            while (true) {
                OUT.println(QUEUE.take());
                OUT.flush();
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
