# bash completion for korvel
_korvel() {
  local cur prev words cword
  _init_completion || return
  local commands="info ls init add rm mv divide combine thumb album name check demo title group"
  local command="" sub="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      --card-charset) ((i++)) ;;
      -*) ;;
      *) if [[ -z $command ]]; then command=${words[i]}; elif [[ -z $sub ]]; then sub=${words[i]}; fi ;;
    esac
  done
  case "$prev" in
    --card-charset)
      COMPREPLY=($(compgen -W "UTF-8 SHIFT_JIS EUC-JP ISO-8859-1" -- "$cur"))
      return ;;
    --units|--thumbnail|--from-dir)
      _filedir
      return ;;
  esac
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands --card-charset -q --quiet -v --verbose --version --help" -- "$cur"))
    return
  fi
  local subs=""
  case "$command" in
    thumb) subs="get set" ;;
    album) subs="new add ls rm mv compact" ;;
    name) subs="get set" ;;
    title) subs="set" ;;
    group) subs="ls new add rm" ;;
  esac
  if [[ -n $subs && -z $sub ]]; then
    COMPREPLY=($(compgen -W "$subs" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--json --help --mode --units --from-dir --title --thumbnail --thumb-size --keep-file --name --force --number --media --duration --tempo --name1 --name2 --wide --maker --date" -- "$cur"))
    return
  fi
  _filedir
}
complete -F _korvel korvel
