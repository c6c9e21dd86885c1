#compdef korvel
# zsh completion for korvel
_korvel() {
  local -a commands
  commands=(
    'info:recognise files by content and print them'
    'ls:list the card'"'"'s tracks'
    'init:make a new card layout'
    'add:put new tracks on the card'
    'rm:delete tracks'
    'mv:move a track'
    'divide:split a track in two'
    'combine:append one track to another'
    'thumb:read or replace a thumbnail'
    'album:make, extend, list, edit or compact an album'
    'name:read or change the name file'
    'check:check a whole card'
    'demo:make a sample card'
    'title:change a track'"'"'s title'
    'group:list, make, extend or remove group lists'
  )
  _arguments -C \
    '--card-charset[encoding of the card'"'"'s text]:encoding:(UTF-8 SHIFT_JIS EUC-JP ISO-8859-1)' \
    '(-q --quiet)'{-q,--quiet}'[print only errors]' \
    '(-v --verbose)'{-v,--verbose}'[print each step]' \
    '--version[print the version]' \
    '1:command:->command' \
    '*::argument:->argument'
  case $state in
    command) _describe 'command' commands ;;
    argument)
      case $words[1] in
        thumb|name) (( CURRENT == 2 )) && _values 'subcommand' get set || _files ;;
        album) (( CURRENT == 2 )) && _values 'subcommand' new add ls rm mv compact || _files ;;
        title) (( CURRENT == 2 )) && _values 'subcommand' set || _files ;;
        group) (( CURRENT == 2 )) && _values 'subcommand' ls new add rm || _files ;;
        *) _files ;;
      esac ;;
  esac
}
_korvel "$@"
