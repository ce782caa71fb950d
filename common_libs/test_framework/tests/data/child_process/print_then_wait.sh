#!/bin/sh
# Prints $1 without a line feed, waits until a line can be read from the FIFO
# $2 (the test decides when), then prints $3 and a line feed.
printf '%s' "$1"
read -r _ < "$2"
printf '%s\n' "$3"
