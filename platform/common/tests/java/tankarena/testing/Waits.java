package tankarena.testing;

import java.util.concurrent.BlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

/** Waiting for the first item a test wants, from a queue or any other source, with a deadline. */
public final class Waits {
    private Waits() {}

    /** Where {@link #first} takes items from: the next one within {@code timeoutMs}, or null when none came. */
    public interface Source<T> {
        T next(long timeoutMs) throws InterruptedException;
    }

    /**
     * Takes items from {@code source} until one is {@code wanted} and gives it; null when none came
     * within {@code timeoutMs} or the source gave null (nothing more). Items not wanted are dropped.
     */
    public static <T> T first(Source<T> source, Predicate<? super T> wanted, long timeoutMs) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        while (true) {
            long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
            if (left <= 0) {
                return null;
            }
            T item = source.next(left);
            if (item == null) {
                return null;
            }
            if (wanted.test(item)) {
                return item;
            }
        }
    }

    /** {@link #first(Source, Predicate, long)} taking from {@code queue}. */
    public static <T> T first(BlockingQueue<T> queue, Predicate<? super T> wanted, long timeoutMs) throws InterruptedException {
        return first(ms -> queue.poll(ms, TimeUnit.MILLISECONDS), wanted, timeoutMs);
    }
}
