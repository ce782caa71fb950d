package dev.robocode.tankroyale.common.event;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;

/**
 * Something that happens, with handlers subscribed to it. Each handler belongs to an owner: an owner
 * has at most one handler per event (subscribing again replaces it), and owners are held weakly, so
 * a handler whose owner is no longer referenced anywhere else is silently dropped. Handlers with a
 * higher priority run first; equal priorities run in the order they subscribed. A handler that fires
 * the same event again on the same thread does not reach any handler a second time.
 */
public class Event<T> {
    private static final class Subscription<T> {
        final WeakReference<Object> owner;
        final int priority;
        final Consumer<T> handler;
        final boolean once;

        Subscription(Object owner, int priority, Consumer<T> handler, boolean once) {
            this.owner = new WeakReference<>(owner);
            this.priority = priority;
            this.handler = handler;
            this.once = once;
        }
    }

    // Kept sorted: highest priority first, then subscription order.
    private final List<Subscription<T>> subscriptions = new ArrayList<>();
    private final ThreadLocal<Boolean> firing = new ThreadLocal<>();

    public Event() {}

    public void on(Object owner, Consumer<T> handler) {
        subscribe(owner, 0, handler, false);
    }

    public void on(Object owner, int priority, Consumer<T> handler) {
        subscribe(owner, priority, handler, false);
    }

    /** Like {@link #on(Object, Consumer)}, but the handler is dropped after it has run once. */
    public void once(Object owner, Consumer<T> handler) {
        subscribe(owner, 0, handler, true);
    }

    public void once(Object owner, int priority, Consumer<T> handler) {
        subscribe(owner, priority, handler, true);
    }

    /** Drops the handler of {@code owner}, if it has one. */
    public void off(Object owner) {
        synchronized (subscriptions) {
            subscriptions.removeIf(s -> {
                Object o = s.owner.get();
                return o == null || o == owner;
            });
        }
    }

    /**
     * Runs every current handler with {@code event}, on the calling thread. A handler that throws does
     * not keep the others from running; the first exception is thrown afterwards.
     */
    public void invoke(T event) {
        if (firing.get() != null) {
            return;
        }
        List<Subscription<T>> current;
        synchronized (subscriptions) {
            subscriptions.removeIf(s -> s.owner.get() == null);
            current = new ArrayList<>(subscriptions);
        }
        RuntimeException failure = null;
        firing.set(Boolean.TRUE);
        try {
            for (Subscription<T> s : current) {
                if (s.owner.get() == null) {
                    continue;
                }
                if (s.once) {
                    synchronized (subscriptions) {
                        if (!subscriptions.remove(s)) {
                            continue; // another thread ran it already
                        }
                    }
                }
                try {
                    s.handler.accept(event);
                } catch (RuntimeException e) {
                    if (failure == null) {
                        failure = e;
                    } else {
                        failure.addSuppressed(e);
                    }
                }
            }
        } finally {
            firing.remove();
        }
        if (failure != null) {
            throw failure;
        }
    }

    private void subscribe(Object owner, int priority, Consumer<T> handler, boolean once) {
        if (owner == null || handler == null) {
            throw new NullPointerException(owner == null ? "owner" : "handler");
        }
        Subscription<T> added = new Subscription<>(owner, priority, handler, once);
        synchronized (subscriptions) {
            subscriptions.removeIf(s -> {
                Object o = s.owner.get();
                return o == null || o == owner;
            });
            int at = 0;
            while (at < subscriptions.size() && subscriptions.get(at).priority >= priority) {
                at++;
            }
            subscriptions.add(at, added);
        }
    }
}
