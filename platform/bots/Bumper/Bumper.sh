#!/bin/sh
# Started by a Tank Royale booter in this directory, with SERVER_URL and the bot's identity (BOT_NAME,
# BOT_VERSION, ...) in the environment. The bot is compiled beforehand with: nim c src/Bumper.nim
cd "$(dirname "$0")" || exit 1
if [ ! -x out/Bumper ]; then
  echo "Bumper: out/Bumper is missing; compile it first with: nim c src/Bumper.nim" >&2
  exit 1
fi
exec ./out/Bumper "$@"
