package dev.robocode.tankroyale.client.model;

import tankarena.runner.DataFields;

/** A tick event that is a value class, like {@link Data}: equality, hash and text come from its fields. */
abstract class EventData extends Event {
    /** The fields in constructor order: name, value, name, value, ... */
    abstract Object[] fields();

    @Override
    public final boolean equals(Object other) {
        return other == this || other != null && other.getClass() == getClass()
            && DataFields.equal(fields(), ((EventData) other).fields());
    }

    @Override
    public final int hashCode() {
        return DataFields.hash(fields());
    }

    @Override
    public final String toString() {
        return DataFields.text(getClass().getSimpleName(), fields());
    }
}
