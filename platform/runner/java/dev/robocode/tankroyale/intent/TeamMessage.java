package dev.robocode.tankroyale.intent;

import tankarena.runner.Data;

/** A message a bot sent its teammates in an intent: to one of them (its id), or to all (null). */
public final class TeamMessage extends Data {
    private final Integer receiverId;
    private final String message;
    private final String messageType;

    public TeamMessage(Integer receiverId, String message, String messageType) {
        this.receiverId = receiverId;
        this.message = message;
        this.messageType = messageType;
    }

    public TeamMessage() {
        this(null, null, null);
    }

    public Integer getReceiverId() {
        return receiverId;
    }

    public String getMessage() {
        return message;
    }

    public String getMessageType() {
        return messageType;
    }

    @Override
    protected Object[] fields() {
        return new Object[] {"receiverId", receiverId, "message", message, "messageType", messageType};
    }
}
