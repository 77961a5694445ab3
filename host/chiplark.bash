# bash completion for chiplark: subcommands, their options, option values,
# and NSF files (or output files and folders where those are asked for).
# Plain bash: it needs nothing of the bash-completion package, which loads
# it from completions/chiplark when installed.

# Files matching an extended-glob pattern, and folders to go into.
_chiplark_files() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    if [[ -n ${1-} ]]; then
        COMPREPLY=($(compgen -d -- "$cur"; shopt -s extglob; compgen -f -X "!*.$1" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_chiplark() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local words=("${COMP_WORDS[@]}") cword=$COMP_CWORD

    local commands="list info play export demo prefs about stream picture"
    local ending="--seconds --fade --silence --loops --default-length"
    local playback="--rate --bits --filter --mute --solo"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        if [[ " $commands " == *" ${words[i]} "* ]]; then
            command=${words[i]}
            break
        fi
    done

    case $prev in
        --rate) COMPREPLY=($(compgen -W "11025 22050 44100 48000" -- "$cur")); return ;;
        --bits) COMPREPLY=($(compgen -W "8 16" -- "$cur")); return ;;
        --filter) COMPREPLY=($(compgen -W "none lowpass weighted" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "wav flac ogg opus mp3 raw" -- "$cur")); return ;;
        --mute | --solo)
            local groups="square1 square2 triangle noise pcm external"
            local before="" last=$cur
            if [[ $cur == *,* ]]; then
                before=${cur%,*},
                last=${cur##*,}
            fi
            COMPREPLY=($(compgen -P "$before" -W "$groups" -- "$last"))
            compopt -o nospace 2>/dev/null
            return ;;
        --seconds | --fade | --silence | --loops | --default-length | --width | --height) return ;;
        --playlist | --m3u)
            [[ $command == list && $prev == --playlist ]] || { _chiplark_files m3u; return; } ;;
        --snapshot) _chiplark_files png; return ;;
        -o | --output)
            if [[ $command == export && " ${words[*]} " == *" --"@(all|stems)" "* ]]; then
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -d -- "$cur"))
            else
                _chiplark_files
            fi
            return ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    if [[ $cur == -* ]]; then
        local options="--help"
        case $command in
            list) options+=" -l --long --scan --playlist --m3u $ending" ;;
            info) options+=" --m3u --window --snapshot" ;;
            play) options+=" --all --shuffle --repeat --playlist $ending $playback" ;;
            export) options+=" -o --output --format --force --all --stems --playlist $ending $playback" ;;
            picture) options+=" -o --output --width --height --force --playlist $ending $playback" ;;
            demo) options+=" --force" ;;
            prefs | about) options+=" --snapshot" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        demo | prefs | about) return ;;
    esac
    _chiplark_files '@(nsf|nsfe|NSF|NSFE)'
}
complete -F _chiplark chiplark
