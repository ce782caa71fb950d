package tankarena.runner;

import java.lang.reflect.Constructor;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Pattern;

import dev.robocode.tankroyale.client.model.BotDeathEvent;
import dev.robocode.tankroyale.client.model.BotHitBotEvent;
import dev.robocode.tankroyale.client.model.BotHitWallEvent;
import dev.robocode.tankroyale.client.model.BotInfo;
import dev.robocode.tankroyale.client.model.BotListUpdate;
import dev.robocode.tankroyale.client.model.BotState;
import dev.robocode.tankroyale.client.model.BulletFiredEvent;
import dev.robocode.tankroyale.client.model.BulletHitBotEvent;
import dev.robocode.tankroyale.client.model.BulletHitBulletEvent;
import dev.robocode.tankroyale.client.model.BulletHitWallEvent;
import dev.robocode.tankroyale.client.model.BulletState;
import dev.robocode.tankroyale.client.model.Features;
import dev.robocode.tankroyale.client.model.GameEndedEvent;
import dev.robocode.tankroyale.client.model.GamePausedEvent;
import dev.robocode.tankroyale.client.model.GameSetup;
import dev.robocode.tankroyale.client.model.GameStartedEvent;
import dev.robocode.tankroyale.client.model.InitialPosition;
import dev.robocode.tankroyale.client.model.Participant;
import dev.robocode.tankroyale.client.model.Results;
import dev.robocode.tankroyale.client.model.RoundEndedEvent;
import dev.robocode.tankroyale.client.model.RoundStartedEvent;
import dev.robocode.tankroyale.client.model.ScannedBotEvent;
import dev.robocode.tankroyale.client.model.TickEvent;
import dev.robocode.tankroyale.common.rules.GameType;
import dev.robocode.tankroyale.intent.BotIntent;
import dev.robocode.tankroyale.intent.CapturedIntent;
import dev.robocode.tankroyale.intent.TeamMessage;
import dev.robocode.tankroyale.runner.BattleResults;
import dev.robocode.tankroyale.runner.BattleRunner;
import dev.robocode.tankroyale.runner.BattleSetup;
import dev.robocode.tankroyale.runner.BootProgress;
import dev.robocode.tankroyale.runner.BotIdentity;
import dev.robocode.tankroyale.runner.BotResult;
import tankarena.testing.Check;

/**
 * The API's value classes behave as Kotlin data classes: equal exactly when every constructor value
 * is equal (doubles compared as {@link Double#equals} does), the hash of {@link java.util.Objects#hash}
 * over those values, and "Name(a=1, b=x)" as text.
 */
final class DataClassTests {
    private DataClassTests() {}

    private static final List<Class<?>> CLASSES = List.of(BotDeathEvent.class, BotHitBotEvent.class,
        BotHitWallEvent.class, BotInfo.class, BotListUpdate.class, BotState.class, BulletFiredEvent.class,
        BulletHitBotEvent.class, BulletHitBulletEvent.class, BulletHitWallEvent.class, BulletState.class,
        Features.class, GameEndedEvent.class, GamePausedEvent.class, GameSetup.class, GameStartedEvent.class, InitialPosition.class, Participant.class,
        Results.class, RoundEndedEvent.class, RoundStartedEvent.class, ScannedBotEvent.class, TickEvent.class,
        BattleResults.class, BotResult.class, BootProgress.class, BattleSetup.class, BattleRunner.Config.class,
        BotIdentity.class, CapturedIntent.class, BotIntent.class, TeamMessage.class);

    static void run() throws Exception {
        for (Class<?> type : CLASSES) {
            Constructor<?> ctor = constructor(type);
            Object[] base = values(ctor, 0);
            Object a = ctor.newInstance(base);
            Object same = ctor.newInstance(values(ctor, 0));
            String name = type.getSimpleName();
            Check.that(a.equals(same) && same.equals(a), name + ": equal to one made of equal values");
            Check.equal(Arrays.hashCode(base), a.hashCode(), name + ": the hash of its values");
            Check.that(!a.equals(null) && !a.equals(new Object()), name + ": not equal to null or to another type");
            for (int i = 0; i < base.length; i++) {
                Object[] changed = base.clone();
                changed[i] = value(ctor.getParameterTypes()[i], 1);
                Check.that(!a.equals(ctor.newInstance(changed)), name + ": value " + i + " takes part in equality");
            }
            StringBuilder text = new StringBuilder(Pattern.quote(name + "("));
            for (int i = 0; i < base.length; i++) {
                text.append(i == 0 ? "" : Pattern.quote(", ")).append("\\w+=").append(Pattern.quote(String.valueOf(base[i])));
            }
            text.append(Pattern.quote(")"));
            if (type != BotIdentity.class) {
                Check.that(Pattern.matches(text.toString(), a.toString()), name + ": text of its values in order: " + a);
            }
        }

        // The one base of the three packages is public only for them to extend: every class built on it
        // is final, so its protected members stay out of users' reach, and none shows a method of it.
        Check.that(Data.class.isAssignableFrom(BattleResults.class) && Data.class.isAssignableFrom(BotIntent.class)
            && Data.class.isAssignableFrom(GameSetup.class), "the value classes of all three packages share Data");
        for (Class<?> type : CLASSES) {
            if (Data.class.isAssignableFrom(type)) {
                Check.that(Modifier.isFinal(type.getModifiers()), type.getSimpleName() + ": final");
            }
            for (Method m : type.getMethods()) {
                Check.that(!m.getName().equals("fields") && !m.getName().equals("text"),
                    type.getSimpleName() + ": no public " + m.getName() + "()");
            }
        }

        // The names in the text, and doubles compared as Double.equals does.
        Check.equal("BotHitBotEvent(turnNumber=3, botId=1, victimId=2, energy=-0.0, x=NaN, y=1.5, rammed=true)",
            new BotHitBotEvent(3, 1, 2, -0.0, Double.NaN, 1.5, true).toString(), "BotHitBotEvent's text");
        Check.equal(new BotHitBotEvent(3, 1, 2, 0, Double.NaN, 1.5, true), new BotHitBotEvent(3, 1, 2, 0, Double.NaN, 1.5, true),
            "NaN equals NaN");
        Check.that(!new BotHitBotEvent(3, 1, 2, 0.0, 0, 0, true).equals(new BotHitBotEvent(3, 1, 2, -0.0, 0, 0, true)),
            "0.0 and -0.0 differ");
        Check.equal("InitialPosition(x=1.0, y=null, direction=90.0)", new InitialPosition(1.0, null, 90.0).toString(),
            "InitialPosition's text");
        Check.equal("Spin Bot 1.0 (Mathew Nelson, Flemming N. Larsen)",
            new BotIdentity("Spin Bot", "1.0", "Mathew Nelson, Flemming N. Larsen").toString(), "a bot identity's text");
        Check.equal("GamePausedEvent(pauseCause=null)", new GamePausedEvent().toString(), "a pause without a cause");
        Check.equal(new Features(false, false), new Features(), "features default to off");
        Check.equal("BattleResults(numberOfRounds=2, results=[])", new BattleResults(2, List.of()).toString(),
            "BattleResults' text");
        Check.equal("BotResult(id=1, name=A, version=1.0, isTeam=false, rank=1, totalScore=2, survival=3, "
            + "lastSurvivorBonus=4, bulletDamage=5, bulletKillBonus=6, ramDamage=7, ramKillBonus=8, firstPlaces=9, "
            + "secondPlaces=10, thirdPlaces=11)", new BotResult(1, "A", "1.0", false, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11).toString(),
            "BotResult's text");
    }

    /** The public constructor that takes every value (the one with the most parameters). */
    private static Constructor<?> constructor(Class<?> type) {
        Constructor<?> best = null;
        for (Constructor<?> c : type.getConstructors()) {
            if (Modifier.isPublic(c.getModifiers()) && (best == null || c.getParameterCount() > best.getParameterCount())) {
                best = c;
            }
        }
        if (best == null) {
            throw new IllegalArgumentException("no public constructor in " + type);
        }
        return best;
    }

    private static Object[] values(Constructor<?> ctor, int variant) throws Exception {
        List<Object> out = new ArrayList<>();
        for (Class<?> p : ctor.getParameterTypes()) {
            out.add(value(p, variant));
        }
        return out.toArray();
    }

    /** A value of {@code type}; variants 0 and 1 are never equal. */
    private static Object value(Class<?> type, int variant) throws Exception {
        if (type == int.class || type == Integer.class) {
            return 1 + variant;
        } else if (type == long.class || type == Long.class) {
            return 10L + variant;
        } else if (type == double.class || type == Double.class) {
            return 0.5 + variant;
        } else if (type == boolean.class || type == Boolean.class) {
            return variant == 1;
        } else if (type == String.class) {
            return "s" + variant;
        } else if (type == List.class) {
            return List.of("e" + variant);
        } else if (type == Set.class) {
            return Set.of("e" + variant);
        } else if (type == Map.class) {
            return Map.of("k" + variant, variant);
        } else if (type == Path.class) {
            return Path.of("p" + variant);
        } else if (type == GameType.class) {
            return GameType.values()[variant];
        } else if (type == BattleRunner.ServerMode.class) {
            return new BattleRunner.ServerMode.External("ws://h" + variant);
        }
        Constructor<?> ctor = constructor(type);
        return ctor.newInstance(values(ctor, variant));
    }
}
