// The four completion scripts. Each one only gathers the words typed so far, runs
// `PROG __complete WORD...` and shows the answer (format in completion.cpp), so
// all knowledge of the command tree stays in the program.
//
// Placeholders, replaced when a script is written:
//   @PROG@      the program's name as the user types it
//   @IDENT@     the same name made safe for shell function names
//   @COMPLETE@  __complete, or __completeNoDesc when descriptions are off
//   @DESC@      1 when descriptions are shown, 0 when not
#include "completion.h"

namespace cli {
namespace {

// bash: works with bash-completion 2 loaded (it joins "--run=5" and "host:port"
// back into one word) and without it (then the line is split at blanks). The
// words go to the program as the shell would read them (quotes and backslashes
// taken away, nothing expanded), and every value goes back to readline quoted
// with printf %q: a value comes from a server and is inserted into the line
// the user runs.
constexpr const char* kBash =
    R"BASH(# bash completion for @PROG@                                -*- shell-script -*-
# Load it with:  source <(@PROG@ completion bash)

# The word in $1 as the shell reads it, in REPLY: quotes and backslashes taken
# away, nothing expanded or run.
__@IDENT@_dequote() {
    local in=$1 out= quote= c i
    for ((i = 0; i < ${#in}; i++)); do
        c=${in:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else out+=$c; fi
        elif [[ $c == '\' ]]; then
            ((i++))
            c=${in:i:1}
            if [[ $quote == '"' && $c != [\$\`\"\\] ]]; then out+='\'; fi
            out+=$c
        elif [[ $c == '"' ]]; then
            if [[ $quote == '"' ]]; then quote=; else quote='"'; fi
        elif [[ $c == "'" && -z $quote ]]; then
            quote="'"
        else
            out+=$c
        fi
    done
    REPLY=$out
}

__@IDENT@_complete() {
    local cur cword
    local -a words
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        local line=${COMP_LINE:0:COMP_POINT}
        read -r -a words <<<"$line"
        [[ -z $line || $line == *[[:blank:]] ]] && words+=("")
        cword=$((${#words[@]} - 1))
        cur=${words[cword]}
    fi
    local REPLY i
    for ((i = 1; i <= cword; i++)); do
        __@IDENT@_dequote "${words[i]}"
        words[i]=$REPLY
    done
    cur=${words[cword]}

    local out
    out=$("${words[0]}" @COMPLETE@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null) || return 0

    local -a values=() descs=()
    local line directive=
    while IFS= read -r line; do
        if [[ -n $directive ]]; then
            values+=("${directive%%$'\t'*}")
            if [[ $directive == *$'\t'* ]]; then descs+=("${directive#*$'\t'}"); else descs+=(""); fi
        fi
        directive=$line
    done <<<"$out"
    [[ $directive =~ ^:[0-9]+$ ]] || return 0
    directive=${directive#:}

    COMPREPLY=()
    if ((${#values[@]} == 0)); then
        ((directive & 1)) || compopt -o default 2>/dev/null
        return 0
    fi

    # Readline replaces only the text after the last word-break character of the
    # word, so the answer loses whatever stands before it ("--run=", "host:").
    local breaks= pre=
    [[ $COMP_WORDBREAKS == *=* ]] && breaks+='='
    [[ $COMP_WORDBREAKS == *:* ]] && breaks+=':'
    if [[ -n $breaks && $cur == *[$breaks]* ]]; then
        pre=${cur%"${cur##*[$breaks]}"}
    fi

    local entry width=0
    for i in "${!values[@]}"; do
        printf -v entry '%q' "${values[i]#"$pre"}"
        values[i]=$entry
        if (( @DESC@ && ${#values[@]} > 1 && ${#entry} > width )); then width=${#entry}; fi
    done
    # Several candidates are listed, not inserted: each shows its description, cut to
    # the line. The value never is: readline inserts what the entries have in common,
    # so two long values that differ only at their end must still differ here. The
    # values stand aligned while that leaves a description 8 characters.
    local cols=${COLUMNS:-80} desc room
    if ((cols - 5 - width < 8)); then width=0; fi
    for i in "${!values[@]}"; do
        entry=${values[i]} desc=${descs[i]}
        if (( @DESC@ && ${#values[@]} > 1 )) && [[ -n $desc ]]; then
            room=$((cols - 5 - (${#entry} > width ? ${#entry} : width)))
            if ((room > 3)); then
                if ((${#desc} > room)); then desc="${desc:0:room-3}..."; fi
                printf -v entry '%-*s  (%s)' "$width" "$entry" "$desc"
            fi
        fi
        COMPREPLY+=("$entry")
    done
}

complete -F __@IDENT@_complete @PROG@
)BASH";

// zsh: the file is both an fpath function (#compdef) and a script to source.
constexpr const char* kZsh = R"ZSH(#compdef @PROG@
# zsh completion for @PROG@
# Put this file as _@PROG@ in a directory of $fpath, or: source <(@PROG@ completion zsh)

_@IDENT@() {
    local -a typed lines candidates
    local out line value desc directive
    typed=("${(@Q)words[2,CURRENT-1]}")
    out=$("${words[1]}" @COMPLETE@ "${typed[@]}" "${(Q)PREFIX}" 2>/dev/null) || return 1

    lines=("${(@f)out}")
    directive=${lines[-1]}
    [[ $directive == :<-> ]] || return 1
    directive=${directive#:}
    for line in "${(@)lines[1,-2]}"; do
        [[ -n $line ]] || continue
        value=${line%%$'\t'*}
        value=${value//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            desc=${line#*$'\t'}
            candidates+=("$value:$desc")
        else
            candidates+=("$value")
        fi
    done

    if (( ${#candidates} )); then
        _describe -t @IDENT@ '@PROG@' candidates
    elif (( ! (directive & 1) )); then
        _files
    else
        return 1
    fi
}

if [[ $funcstack[1] == _@IDENT@ ]]; then
    _@IDENT@ "$@"
elif (( $+functions[compdef] )); then
    compdef _@IDENT@ @PROG@
fi
)ZSH";

// fish: the answer's lines are already fish's "value<TAB>description" form.
constexpr const char* kFish = R"FISH(# fish completion for @PROG@
# Load it with:  @PROG@ completion fish | source

function __@IDENT@_complete
    set -l args (commandline -opc)
    set -l prog $args[1]
    set -e args[1]
    set -l current (commandline -ct)
    set -l out ($prog @COMPLETE@ $args "$current" 2>/dev/null)
    or return
    set -l n (count $out)
    test $n -gt 0
    or return
    string match -qr '^:[0-9]+$' -- $out[$n]
    or return
    set -l directive (string sub -s 2 -- $out[$n])
    set -e out[$n]
    if test (count $out) -gt 0
        printf '%s\n' $out
    else if test (math "$directive % 2") -eq 0
        __fish_complete_path $current
    end
end

complete -c @PROG@ -f -a '(__@IDENT@_complete)'
)FISH";

// PowerShell: kept small, as it cannot be tried out everywhere the others are.
// Single quotes take every character literally; PowerShell counts the
// typographic single quotes U+2018..U+201B as quotes too, so those are doubled.
constexpr const char* kPowerShell = R"PS(# powershell completion for @PROG@
# Load it with:  @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = @($CommandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $CursorPosition })
    $program = $elements[0].ToString()
    $typed = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.ToString() })
    if ($WordToComplete -eq '') {
        $typed += ''
    } else {
        $typed[-1] = $WordToComplete
    }
    # Before 7.3, PowerShell drops empty arguments to programs unless quoted.
    if ($PSVersionTable.PSVersion -lt [version]'7.3' -or $PSNativeCommandArgumentPassing -eq 'Legacy') {
        $typed = @($typed | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } })
    }

    $out = @(& $program @COMPLETE@ @typed 2>$null)
    if ($out.Count -eq 0 -or $out[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    $results = @($out | Select-Object -SkipLast 1 | ForEach-Object {
        $value, $desc = $_ -split "`t", 2
        if (-not $desc) { $desc = $value }
        # A value may come from a server: anything but a plain word goes in quoted.
        $text = $value
        if ($value -notmatch '^[\w./:=+-]+$') {
            $text = "'" + ($value -replace "['\u2018-\u201B]", '$0$0') + "'"
        }
        [System.Management.Automation.CompletionResult]::new($text, $value, 'ParameterValue', $desc)
    })
    if ($results.Count -eq 0 -and ($directive -band 1)) {
        # An empty string keeps PowerShell from offering file names.
        ''
        return
    }
    $results
}
)PS";

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Letters, digits and underscores only, so that the name can be part of a
// function name in every shell.
std::string identifier(std::string_view name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += plain ? c : '_';
  }
  return out;
}

}  // namespace

std::string completionScript(Shell shell, std::string_view program, bool descriptions) {
  const char* tmpl = nullptr;
  switch (shell) {
    case Shell::Bash:
      tmpl = kBash;
      break;
    case Shell::Zsh:
      tmpl = kZsh;
      break;
    case Shell::Fish:
      tmpl = kFish;
      break;
    case Shell::PowerShell:
      tmpl = kPowerShell;
      break;
  }
  std::string script = replaceAll(tmpl, "@IDENT@", identifier(program));
  script = replaceAll(std::move(script), "@PROG@", program);
  script =
      replaceAll(std::move(script), "@COMPLETE@", descriptions ? "__complete" : "__completeNoDesc");
  return replaceAll(std::move(script), "@DESC@", descriptions ? "1" : "0");
}

}  // namespace cli
