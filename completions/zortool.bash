# bash completion for zortool: commands, options, containers (*_ZOR.DAT, any
# case) and folders, WAV files where a command takes them, and after -s (or
# as cat's and replace's STREAM) the stream indexes and names of the
# containers already on the line.

_zortool_files() {  # $1: a glob of the files offered; folders always
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  COMPREPLY+=($(compgen -d -- "$cur"))
  COMPREPLY+=($(compgen -f -X "!$1" -- "$cur"))
}

_zortool_containers() { _zortool_files '*_[Zz][Oo][Rr].[Dd][Aa][Tt]'; }
_zortool_wavs() { _zortool_files '*.[Ww][Aa][Vv]'; }

_zortool_streams() {  # the streams of every container among $@
  local IFS=$'\n' container
  for container in "$@"; do
    [[ -f $container ]] || continue
    COMPREPLY+=($(compgen -W "$("${words[0]}" list --json -- "$container" 2>/dev/null |
      sed -n 's/^ *{"index": \([0-9]*\), "name": "\([^"\\]*\)".*/\1\n\2/p')" -- "$cur"))
  done
}

_zortool() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local -a words=("${COMP_WORDS[@]}")
  local cword=$COMP_CWORD
  COMPREPLY=()
  local commands="list extract cat replace pack help"

  # The command, and the operands before the word being completed.
  local command="" i
  local -a operands=()
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -o | --output | -s | --streams | -j | --jobs | -n | --name) ((i++)) ;;
      -*) ;;
      *) if [[ -z $command ]]; then command=${words[i]}; else operands+=("${words[i]}"); fi ;;
    esac
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      _zortool_containers  # files dropped on the program
    fi
    return
  fi

  local options=""
  case $command in
    list) options="--json --help" ;;
    extract) options="--output --streams --jobs --no-clobber --quiet --help" ;;
    cat) options="--help" ;;
    replace) options="--output --in-place --help" ;;
    pack) options="--output --name --help" ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    *) _zortool_containers; return ;;
  esac

  case $prev in
    -o | --output)
      if [[ $command == extract ]]; then compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur"))
      else _zortool_containers; fi
      return ;;
    -s | --streams) _zortool_streams "${operands[@]}"; return ;;
    -j | --jobs) COMPREPLY=($(compgen -W "1 2 4 8" -- "$cur")); return ;;
    -n | --name) return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    list | extract) _zortool_containers ;;
    cat) if ((${#operands[@]} == 0)); then _zortool_containers; else _zortool_streams "${operands[0]}"; fi ;;
    replace)
      case ${#operands[@]} in
        0) _zortool_containers ;;
        1) _zortool_streams "${operands[0]}" ;;
        *) _zortool_wavs ;;
      esac ;;
    pack) _zortool_wavs ;;
  esac
}

complete -F _zortool zortool
