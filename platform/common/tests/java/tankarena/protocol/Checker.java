package tankarena.protocol;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Checks JSON messages field by field against {@link Schema}: the type is known, every required
 * field is there, no member is null, every value has its JSON kind (integers without fraction or
 * exponent), strings, arrays and numbers keep their limits, nested objects and tick events are
 * checked in turn.
 *
 * {@link #check} is strict, for what a server sends: NEEDED fields count as required and members
 * the definition does not know are reported. {@link #checkClient} is what a server must accept from
 * real clients: NEEDED fields may be missing, unknown members and nulls (meaning "absent") are fine.
 * Both give a list of problems, each naming the path of the value ("TickEventForBot.events[2].bullet.power");
 * an empty list means the message is valid.
 */
public final class Checker {
    private final boolean strict;
    private final List<String> problems = new ArrayList<>();

    private Checker(boolean strict) {
        this.strict = strict;
    }

    /** Problems of a message sent by a server, checked strictly. */
    public static List<String> check(Map<String, Object> message) {
        Checker c = new Checker(true);
        c.message(message);
        return c.problems;
    }

    /** Problems of a message sent by a client, checked as a server must accept it. */
    public static List<String> checkClient(Map<String, Object> message) {
        Checker c = new Checker(false);
        c.message(message);
        return c.problems;
    }

    /** Problems of a nested object of definition {@code defName} (e.g. "GameSetup"), checked strictly. */
    public static List<String> checkObject(String defName, Map<String, Object> value) {
        Checker c = new Checker(true);
        c.object(Schema.def(defName), value, defName);
        return c.problems;
    }

    private void message(Map<String, Object> m) {
        Object type = m.get("type");
        if (!(type instanceof String)) {
            problems.add("message without a string \"type\": " + abbreviate(m));
            return;
        }
        Schema.Def def = Schema.def((String) type);
        if (def == null || def.direction == Schema.Direction.NONE) {
            problems.add("unknown message type \"" + type + "\"");
            return;
        }
        if (def.direction == Schema.Direction.EVENT) {
            problems.add(type + " is only valid inside a tick's events, not as a message");
            return;
        }
        object(def, m, (String) type);
    }

    private void object(Schema.Def def, Map<String, Object> m, String path) {
        for (Map.Entry<String, Object> e : m.entrySet()) {
            String key = e.getKey();
            if (key.equals("type")) {
                continue;
            }
            Schema.Field f = def.fields.get(key);
            if (e.getValue() == null) {
                if (strict) {
                    problems.add(path + "." + key + " is null");
                }
                continue;
            }
            if (f == null) {
                if (strict) {
                    problems.add(path + "." + key + " is not a member of " + def.name);
                }
                continue;
            }
            value(f, e.getValue(), path + "." + key);
        }
        for (Schema.Field f : def.fields.values()) {
            boolean mustBeThere = f.presence == Schema.Presence.REQUIRED
                || (strict && f.presence == Schema.Presence.NEEDED);
            if (mustBeThere && m.get(f.name) == null) {
                problems.add(path + "." + f.name + " is missing");
            }
        }
    }

    private void value(Schema.Field f, Object v, String path) {
        switch (f.kind) {
            case ARR:
                if (!(v instanceof List)) {
                    problems.add(path + " must be an array, is " + kindOf(v));
                    return;
                }
                List<?> list = (List<?>) v;
                if (f.minItems >= 0 && list.size() < f.minItems) {
                    problems.add(path + " has " + list.size() + " items, fewer than " + f.minItems);
                }
                if (f.maxItems >= 0 && list.size() > f.maxItems) {
                    problems.add(path + " has " + list.size() + " items, more than " + f.maxItems);
                }
                if (f.uniqueItems && new HashSet<Object>(list).size() != list.size()) {
                    problems.add(path + " has repeated items");
                }
                for (int i = 0; i < list.size(); i++) {
                    item(f, list.get(i), path + "[" + i + "]");
                }
                return;
            case OBJ:
                Map<String, Object> m = tankarena.json.Json.object(v);
                if (m == null) {
                    problems.add(path + " must be an object, is " + kindOf(v));
                    return;
                }
                object(Schema.def(f.ref), m, path);
                return;
            default:
                scalar(f, f.kind, v, path);
        }
    }

    private void item(Schema.Field f, Object v, String path) {
        if (v == null) {
            problems.add(path + " is null");
            return;
        }
        if (f.item != Schema.Kind.OBJ) {
            scalar(f, f.item, v, path);
            return;
        }
        Map<String, Object> m = tankarena.json.Json.object(v);
        if (m == null) {
            problems.add(path + " must be an object, is " + kindOf(v));
            return;
        }
        if (Schema.BOT_EVENTS.equals(f.ref) || Schema.OBSERVER_EVENTS.equals(f.ref)) {
            event(m, f.ref.equals(Schema.BOT_EVENTS) ? Schema.BOT_TICK_EVENTS : Schema.OBSERVER_TICK_EVENTS, path);
        } else {
            object(Schema.def(f.ref), m, path);
        }
    }

    private void event(Map<String, Object> m, Set<String> allowed, String path) {
        Object type = m.get("type");
        if (!(type instanceof String) || !allowed.contains(type)) {
            problems.add(path + " has event type " + type + ", not one of " + allowed);
            return;
        }
        object(Schema.def((String) type), m, path + "<" + type + ">");
    }

    private void scalar(Schema.Field f, Schema.Kind kind, Object v, String path) {
        switch (kind) {
            case INT:
                if (!(v instanceof Long)) {
                    problems.add(path + " must be an integer, is " + kindOf(v) + " " + v);
                    return;
                }
                number(f, (Long) v, path);
                return;
            case NUM:
                if (!(v instanceof Long) && !(v instanceof Double)) {
                    problems.add(path + " must be a number, is " + kindOf(v));
                    return;
                }
                number(f, ((Number) v).doubleValue(), path);
                return;
            case BOOL:
                if (!(v instanceof Boolean)) {
                    problems.add(path + " must be a boolean, is " + kindOf(v));
                }
                return;
            case STR:
                if (!(v instanceof String)) {
                    problems.add(path + " must be a string, is " + kindOf(v));
                    return;
                }
                String s = (String) v;
                if (f.minLength >= 0 && s.length() < f.minLength) {
                    problems.add(path + " is shorter than " + f.minLength + ": \"" + s + "\"");
                }
                if (f.maxLength >= 0 && s.length() > f.maxLength) {
                    problems.add(path + " is longer than " + f.maxLength + " characters");
                }
                if (f.pattern != null && !s.matches(f.pattern)) {
                    problems.add(path + " does not match " + f.pattern + ": \"" + s + "\"");
                }
                return;
            default:
                throw new IllegalStateException("not a scalar kind: " + kind);
        }
    }

    private void number(Schema.Field f, double d, String path) {
        if (d < f.min || d > f.max || (f.maxExclusive && d >= f.max)) {
            problems.add(path + " = " + d + " is outside [" + f.min + ", " + f.max + (f.maxExclusive ? ")" : "]"));
        }
    }

    static String kindOf(Object v) {
        if (v == null) {
            return "null";
        }
        if (v instanceof Long) {
            return "an integer";
        }
        if (v instanceof Double) {
            return "a number with fraction or exponent";
        }
        if (v instanceof String) {
            return "a string";
        }
        if (v instanceof Boolean) {
            return "a boolean";
        }
        if (v instanceof List) {
            return "an array";
        }
        return "an object";
    }

    private static String abbreviate(Object o) {
        String s = tankarena.json.Json.write(o);
        return s.length() <= 200 ? s : s.substring(0, 200) + "...";
    }
}
