# The settings folder, and the copy of the program in it that holds the drive list and pins of every user. Root
# must not write where a planted path points: every path written below is refused when it is a symbolic link or
# not what it should be, and the folder when anyone but root may write in it.
settings='@BRIMWARN_SETTINGS_FOLDER@'
saved="$settings/BRIMWARN.EXE"

refuse() {
  echo "brimwarn: $1; refused, nothing was changed" >&2
  exit 1
}

# Makes the settings folder when it is missing, and checks it and the copy's name before anything is written.
settings_folder() {
  if [ ! -e "$settings" ] && [ ! -L "$settings" ]; then
    mkdir -m 0755 "$settings"
  fi
  if [ -L "$settings" ] || [ ! -d "$settings" ]; then
    refuse "$settings is not a folder of its own (a symbolic link?)"
  fi
  if [ -n "$(find "$settings" -maxdepth 0 \( ! -user root -o -perm /022 \) -print)" ]; then
    refuse "$settings may be written by others than root"
  fi
  if [ -L "$saved" ] || { [ -e "$saved" ] && [ ! -f "$saved" ]; }; then
    refuse "$saved is not a regular file"
  fi
}
