package tankarena.runner;

import java.util.Objects;

/**
 * Equality, hash and text of the API's value classes, from their fields listed in constructor order
 * as name, value, name, value, ...: equal when every value is (doubles as {@link Double#equals}
 * compares them), the hash {@link Objects#hash} gives for the values, and "Name(a=1, b=x)" as text,
 * as a Kotlin data class has them.
 */
public final class DataFields {
    private DataFields() {}

    /** Whether two field lists of the same class hold equal values. */
    public static boolean equal(Object[] fields, Object[] otherFields) {
        for (int i = 1; i < fields.length; i += 2) {
            if (!Objects.equals(fields[i], otherFields[i])) {
                return false;
            }
        }
        return true;
    }

    public static int hash(Object[] fields) {
        int h = 1;
        for (int i = 1; i < fields.length; i += 2) {
            h = 31 * h + Objects.hashCode(fields[i]);
        }
        return h;
    }

    public static String text(String typeName, Object[] fields) {
        StringBuilder s = new StringBuilder(typeName).append('(');
        for (int i = 0; i < fields.length; i += 2) {
            s.append(i == 0 ? "" : ", ").append(fields[i]).append('=').append(fields[i + 1]);
        }
        return s.append(')').toString();
    }
}
