package tankarena.runner;

/**
 * The base of the API's value classes in every package (all of them final): equality, hash and text
 * come from their fields (see {@link DataFields}). Public only so that the API's packages can extend
 * it; its members are protected, out of reach of the API's users.
 */
public abstract class Data {
    /** The fields in constructor order: name, value, name, value, ... */
    protected abstract Object[] fields();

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
    protected String text() {
        return DataFields.text(getClass().getSimpleName(), fields());
    }
}
