/**
 * Test support for everything that speaks the Tank Royale protocol (JAR target
 * {@code platform_protocol}; add it with {@code INCLUDE_JARS platform_protocol} to
 * {@code add_platform_tests}).
 *
 * <ul>
 *   <li>{@link tankarena.protocol.WsClient}: a WebSocket client (the JDK's), one JSON message per
 *       text frame, {@code receive}/{@code awaitType} with deadlines, {@code close} (close
 *       handshake) and {@code abort} (dropped connection), {@code awaitClose} with the close code.</li>
 *   <li>{@link tankarena.protocol.Schema}: our definitions of every message and nested object:
 *       fields, JSON kinds (integer vs number), limits, required / needed-in-practice / optional.</li>
 *   <li>{@link tankarena.protocol.Checker}: {@code check} (strict, for what a server sends) and
 *       {@code checkClient} (for what a server must accept) give the problems of one message.</li>
 *   <li>{@link tankarena.protocol.TestObserver}: an observer or controller that joins, checks and
 *       keeps every message, waits for bots by name and sends commands.</li>
 *   <li>{@link tankarena.protocol.ScriptedBot} with {@link tankarena.protocol.Brains}: bots driven
 *       by Java code (sitting duck, silent, hunter, or any function of the tick).</li>
 *   <li>{@link tankarena.protocol.Messages}: a classic game setup as the runner sends it,
 *       handshakes, StartGame for a list of bots, intents.</li>
 *   <li>{@link tankarena.protocol.ServerProcess}: the server JAR (system property
 *       {@code platform.serverJar}) as a child process on a free port, ready when returned.</li>
 * </ul>
 */
package tankarena.protocol;
