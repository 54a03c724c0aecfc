# bash completion for lnp                                     -*- shell-script -*-

# The ids of the store the command line names, as the lnp being completed lists them; nothing when
# it cannot (no store yet, no lnp): completion never fails loudly.
_lnp_ids() {
    local -a global=()
    local i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --store|--component) global+=("${words[i]}" "${words[i+1]}"); ((i++)) ;;
            --store=*|--component=*) global+=("${words[i]}") ;;
        esac
    done
    local listed
    listed=$("${words[0]}" "${global[@]}" ids --json 2>/dev/null </dev/null) || return
    listed=${listed//[^0-9-]/ }
    printf '%s\n' $listed | awk '!seen[$0]++'
}

_lnp() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="schedule remind update preview ids list get type permission activations cancel clear
        cancel-all clear-all watch status app help"

    # The command is the first word after the global options and their values.
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --store|--component) ((i++)) ;;
            --store=*|--component=*) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --store|--component)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --on-activate)
            COMPREPLY=($(compgen -c -- "$cur"))
            return
            ;;
        --set-permission)
            COMPREPLY=($(compgen -W "enabled disabled" -- "$cur"))
            return
            ;;
        --interval|--now|--when|--id|--button|--snooze)
            return
            ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--store --component --json --table --version --help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options=""
    case $command in
        schedule) options="--replace --json --table --help"; [[ $cur != -* ]] && COMPREPLY=($(compgen -f -- "$cur")) ;;
        update)
            options="--help"
            [[ $cur != -* ]] && COMPREPLY=($(compgen -W "$(_lnp_ids)" -- "$cur") $(compgen -f -- "$cur"))
            ;;
        preview) options="--now --when --json --table --help"; [[ $cur != -* ]] && COMPREPLY=($(compgen -f -- "$cur")) ;;
        ids) options="--scheduled --triggered --all-apps --json --table --help" ;;
        list) options="--scheduled --triggered --times --toasts --all-apps --json --table --help" ;;
        get) options="--times --help"; [[ $cur != -* ]] && COMPREPLY=($(compgen -W "$(_lnp_ids)" -- "$cur")) ;;
        type) options="--help"; [[ $cur != -* ]] && COMPREPLY=($(compgen -W "$(_lnp_ids)" -- "$cur")) ;;
        cancel|clear)
            options="--json --table --help"
            [[ $cur != -* ]] && COMPREPLY=($(compgen -W "$(_lnp_ids)" -- "$cur"))
            ;;
        clear-all) options="--all-apps --json --table --help" ;;
        activations) options="--take --all-apps --json --table --help" ;;
        watch) options="--once --until-empty --json --app --missed --on-activate --on-activate-timeout --interval --all-apps --help" ;;
        status) options="--check --set-permission --json --table --help" ;;
        app)
            options="--name --icon --exec --dbus-activatable --json --table --help"
            [[ $cur != -* && $prev == app ]] && COMPREPLY=($(compgen -W "register list remove" -- "$cur"))
            ;;
        remind) options="--button --snooze --id --print --json --table --help" ;;
        help) options="--help"; [[ $cur != -* ]] && COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        *) options="--help" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
} &&
    complete -F _lnp lnp
