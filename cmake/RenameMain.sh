#!/bin/sh
# RenameMain.sh OBJCOPY NAME OBJECT...: renames main to NAME in each object
# file, so that the tests of one folder can share an executable.
objcopy=$1
name=$2
shift 2
for object do
  "$objcopy" --redefine-sym "main=$name" "$object" || exit 1
done
