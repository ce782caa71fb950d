package tankarena.text;

/**
 * Text from outside (bot names and versions, raw messages, close reasons, paths, a child's output) made
 * safe to write into a log line: every control character is written as an escape, so that such text
 * can neither end the line and start a forged one nor send the terminal escape sequences. One log line
 * is then always one event of ours.
 */
public final class LogText {
    private LogText() {}

    private static final char[] HEX = "0123456789abcdef".toCharArray();

    /**
     * {@code text} with each control character (U+0000 to U+001F, U+007F to U+009F) and the line and
     * paragraph separators (U+2028, U+2029) written as {@code \n}, {@code \r}, {@code \t} or
     * {@code \}{@code uXXXX}; everything else, backslashes included, is kept. Null gives "null".
     */
    public static String escape(String text) {
        if (text == null) {
            return "null";
        }
        int first = 0;
        while (first < text.length() && !isControl(text.charAt(first))) {
            first++;
        }
        if (first == text.length()) {
            return text;
        }
        StringBuilder sb = new StringBuilder(text.length() + 16).append(text, 0, first);
        for (int i = first; i < text.length(); i++) {
            char c = text.charAt(i);
            if (!isControl(c)) {
                sb.append(c);
            } else if (c == '\n') {
                sb.append("\\n");
            } else if (c == '\r') {
                sb.append("\\r");
            } else if (c == '\t') {
                sb.append("\\t");
            } else {
                sb.append("\\u").append(HEX[c >> 12]).append(HEX[(c >> 8) & 15]).append(HEX[(c >> 4) & 15])
                    .append(HEX[c & 15]);
            }
        }
        return sb.toString();
    }

    private static boolean isControl(char c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '\u2028' || c == '\u2029';
    }
}
