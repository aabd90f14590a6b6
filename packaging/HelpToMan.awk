# Turns a program's --help text into its manual page (man macros), so the two say the same thing.
# The text: "usage: PROGRAM SYNOPSIS", a description, a block of options indented by two spaces
# ("  --name ARG   what it does"), more paragraphs, and optionally a line opening "Exit status:".
#   awk -v version="PROGRAM VERSION" -v summary="one line for NAME" -f HelpToMan.awk HELP > PROGRAM.1

# Text for roff: backslashes and hyphens escaped, a leading control character neutralised.
function esc(s) {
    gsub(/\\/, "\\\\e", s)
    gsub(/-/, "\\\\-", s)
    if (s ~ /^[.']/) s = "\\&" s
    return s
}

function section(name) {
    printf ".SH %s\n", name
    pending = 0
}

function text(s) {
    if (pending) print ".PP"
    pending = 0
    print esc(s)
}

NR == 1 {
    if ($1 !~ /^[Uu]sage:$/ || NF < 2) {
        print "HelpToMan: the help text does not start with \"usage: PROGRAM\"" > "/dev/stderr"
        failed = 1
        exit 1
    }
    program = $2
    synopsis = $0
    sub(/^[Uu]sage: +[^ ]+ */, "", synopsis)
    title = toupper(program)
    printf ".TH \"%s\" 1 \"\" \"%s\" \"User Commands\"\n", esc(title), esc(version)
    section("NAME")
    printf "%s \\- %s\n", esc(program), esc(summary)
    section("SYNOPSIS")
    printf ".B %s\n", esc(program)
    if (synopsis != "") print esc(synopsis)
    section("DESCRIPTION")
    where = "description"
    next
}

/^[ \t]*$/ {
    pending = 1
    next
}

# An option: its names and arguments up to the first run of two blanks, then what it does.
/^  +-/ {
    if (where != "options") {
        section("OPTIONS")
        where = "options"
    }
    line = $0
    sub(/^ +/, "", line)
    what = ""
    if (match(line, /  +/)) {
        what = substr(line, RSTART + RLENGTH)
        line = substr(line, 1, RSTART - 1)
    }
    # Option names in bold ("-x," "--extra"), their arguments in italics.
    n = split(line, words, " ")
    head = ""
    for (i = 1; i <= n; ++i)
        head = head (i > 1 ? " " : "") (words[i] ~ /^-/ ? "\\fB" : "\\fI") esc(words[i]) "\\fR"
    print ".TP"
    print head
    if (what != "") print esc(what)
    pending = 0
    next
}

# More of the option above.
where == "options" && !pending && /^   / {
    line = $0
    sub(/^ +/, "", line)
    print esc(line)
    next
}

/^Exit status:/ {
    section("EXIT STATUS")
    where = "exit"
    line = $0
    sub(/^Exit status: */, "", line)
    if (line != "") print esc(line)
    next
}

{
    if (where == "options") {
        section("NOTES")
        where = "notes"
    }
    text($0)
}

END {
    if (failed) exit 1
    if (NR == 0) {
        print "HelpToMan: no help text" > "/dev/stderr"
        exit 1
    }
    section("SEE ALSO")
    print ".BR zelmar (1)"
}
