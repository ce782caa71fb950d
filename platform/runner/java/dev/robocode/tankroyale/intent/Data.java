package dev.robocode.tankroyale.intent;

import tankarena.runner.DataFields;

/** A value class: equality, hash and text come from its fields (see {@link DataFields}). */
abstract class Data {
    /** The fields in constructor order: name, value, name, value, ... */
    abstract Object[] fields();

    @Override
    public final boolean equals(Object other) {
        return other == this || other != null && other.getClass() == getClass()
            && DataFields.equal(fields(), ((Data) other).fields());
    }

    @Override
    public final int hashCode() {
        return DataFields.hash(fields());
    }

    @Override
    public final String toString() {
        return text();
    }

    /** The text of a data class; a class whose text Kotlin's would not be overrides it. */
    String text() {
        return DataFields.text(getClass().getSimpleName(), fields());
    }
}
