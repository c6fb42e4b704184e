#!/usr/bin/env bash
# Fails when the code that reads and writes content, user data or recovery files reaches a file
# by its name. Such code opens a folder once (RegularFile::Folder, Handle) and does everything
# else through that descriptor (*at calls); a name resolved again later may lead somewhere
# else by then. Only the exceptions listed below pass, each with its reason; besides them,
# CommonUtils::copyFile(handle, folder, name, ...) and a QFile made on a path only to be handed
# straight (within three lines) to RegularFile::Open, the checked door, are no access by name.
#
#   bash scripts/check-byname.sh          check the tree, list every hit not allowed
#   bash scripts/check-byname.sh --all    list the allowed hits as well
set -euo pipefail
cd "$(dirname "$0")/.."

# The program's own code. tools/, bench/ and every tests/ folder are out of scope: they make
# fixtures and measure, they do not read a user's library.
FOLDERS=(core assets navigator browser viewers app search platform)

# What reaching a file by name looks like. Each line: a Perl pattern, a tab, what it means.
# The line is matched with comments and string literals blanked out.
PATTERNS=$(cat <<'EOF'
\bQFile\s+\w+\s*[({]\s*[^)}\s]	QFile made on a path
\b(new\s+QFile|make_unique<QFile>|make_shared<QFile>)\s*\(\s*[^)\s]	QFile made on a path
\bQFile\s*\(\s*[^)\s]	QFile made on a path
\bQSaveFile\b	QSaveFile (a name, renamed over)
\.setFileName\s*\(	a file given a name to open
\bQFile::(remove|copy|rename|link|setPermissions|resize|moveToTrash)\s*\(	QFile::remove/copy/rename by name
\.(mkpath|mkdir|rmpath|rmdir|removeRecursively)\s*\(	QDir making or removing folders by name
(?<![\w.>])::open(64)?\s*\(	::open of a path
(?<![\w.>:])open(64)?\s*\([^;]*\bO_[A-Z]	open( of a path
(?<![\w.>])(::|std::)rename\s*\(	rename of a path
(?<![\w.>:])rename\s*\([^;]*(constData|c_str|encodeName|data\(\))	rename of a path
(?<![\w.>])::remove\s*\(	remove of a path
(?<![\w.>:])remove\s*\([^;]*(constData|c_str|encodeName|data\(\))	remove of a path
(?<![\w.>])::(unlink|rmdir|mkdir|link|symlink|chmod|truncate|creat)\s*\(	a POSIX call by name
\bAT_FDCWD\b	an *at call from the current folder, that is by name
\bstd::(i|o)?fstream\b	a stream on a path
(?<![\w.>])(::)?f(re)?open\s*\(	fopen of a path
\bCommonUtils::(copyFile|copyDir|mkdirEx)\s*\(	CommonUtils copy or folder making from a path
EOF
)

# Allowed hits: file, a tab, a piece of the offending line, a tab, why it is allowed.
ALLOWED=$(cat <<'EOF'
core/RegularFile.cpp	openAt(AT_FDCWD	the door itself: opens the path a caller gives once and checks what it opened by its descriptor
core/RegularFile.cpp	::open(	the door itself: opens the path a caller gives once and checks what it opened by its descriptor
core/CommonUtils.cpp	!dirDest.mkdir(sub.fileName())	copyDir's path form itself, only for the program's own folders; its every call is checked here
core/CommonUtils.cpp	CommonUtils::copyFile(file.filePath()	copyDir's path form itself, only for the program's own folders; its every call is checked here
core/CommonUtils.cpp	!dir.mkdir(built)	mkdirEx's path form itself, only for the program's own folders; its every call is checked here
core/CIniSettings.cpp	QFile file(path);	settings files: the program's own, opened through the checked door (openForReading)
core/LeftoverRecord.cpp	QDir().mkpath(QFileInfo(folder).absolutePath())	the "Recovery" records' folder in the application-data folder, the program's own
core/LeftoverRecord.cpp	::mkdir(QFile::encodeName(folder)	the "Recovery" records' folder (0700), the program's own; opened NoFollow and checked right after
core/SafeSave.cpp	QDir().mkpath(written)	a folder outside every content and writable root: a place the user chose (a backup folder beside a table)
core/RegularFile.cpp	openat2Beneath(AT_FDCWD, QByteArray(".")	asks whether the kernel has openat2, on the current folder; opens nothing else
app/AppDataFolders.cpp	CommonUtils::mkdirEx(user)	first-run set-up of the program's own application-data folder
app/AppDataFolders.cpp	CommonUtils::copyDir(common, user)	first-run copy of the program's own application data
app/AppDataFolders.cpp	CommonUtils::copyFile(commonFile, userFile)	the program's own settings file (Vesk.ini)
app/AppFolderLock.cpp	*	the lock file of the program's own application folder
search/FullTextIndex.cpp	*	the full-text index files, in the program's own "idx" folder
search/DocumentSums.cpp	make_unique<QFile>(path)	the index's document checksums, in the program's own "idx" folder, through the checked door
search/SearchPaletteIndexes.cpp	QDir().mkpath(indexDir)	the program's own "idx" folder
viewers/ConfinedRichText.cpp	QFile own(QLatin1Char(':')	a resource compiled into the program (":/..."), no file
viewers/TextReference.cpp	QFile file(path);	handed straight to openRegular, the checked door (RegularFile::Open) with its log line
EOF
)

show_all=0
[ "${1:-}" = "--all" ] && show_all=1

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  find "${FOLDERS[@]}" -type d \( -name tests -o -name '*_autogen' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

PATTERNS="$PATTERNS" ALLOWED="$ALLOWED" SHOW_ALL=$show_all perl -e '
use strict; use warnings;
my @patterns = map { [split /\t/, $_, 2] } grep { length } split /\n/, $ENV{PATTERNS};
my @allowed = map { [split /\t/, $_, 3] } grep { length } split /\n/, $ENV{ALLOWED};
my %used;
my $bad = 0;

# The code of each line: string and character literals emptied, comments removed.
sub code_lines {
    my @lines = @_;
    my @code;
    my $block = 0;
    for my $line (@lines) {
        my $c = $line;
        $c =~ s/"(?:[^"\\]|\\.)*"/""/g;
        $c =~ s/\x27(?:[^\x27\\]|\\.)*\x27/\x27\x27/g;
        if ($block) {
            if ($c =~ s/^.*?\*\///) { $block = 0; } else { push @code, ""; next; }
        }
        $c =~ s/\/\*.*?\*\///g;
        $block = 1 if $c =~ s/\/\*.*$//;
        $c =~ s/\/\/.*$//;
        $c = "" if $c =~ /^\s*#\s*include/;
        push @code, $c;
    }
    return @code;
}

# The arguments of the call that starts at the first "(" after position $at, split at the
# commas of its own level.
sub arguments {
    my ($text, $at) = @_;
    my $open = index($text, "(", $at);
    return () if $open < 0;
    my ($depth, $arg, @args) = (0, "");
    for my $ch (split //, substr($text, $open + 1)) {
        if ($ch eq "(" || $ch eq "[" || $ch eq "{") { $depth++; }
        elsif ($ch eq ")" || $ch eq "]" || $ch eq "}") {
            if ($depth == 0) { push @args, $arg; return @args; }
            $depth--;
        } elsif ($ch eq "," && $depth == 0) { push @args, $arg; $arg = ""; next; }
        $arg .= $ch;
    }
    push @args, $arg;
    return @args;
}

# Whether a hit is no access by name after all.
sub passes {
    my ($code, $next, $re) = @_;
    # A definition or declaration of the helpers themselves.
    return 1 if $code =~ /^\s*(static\s+)?(bool|void|QString)\s+(CommonUtils::)?(copyFile|copyDir|mkdirEx)\s*\(/;
    if ($re =~ /CommonUtils::/) {
        # copyFile(handle, folder, name...): the descriptor form.
        $code =~ /CommonUtils::copyFile\s*\(/ or return 0;
        my @args = arguments($code, $-[0]);
        return @args >= 3;
    }
    if ($re =~ /QFile/ && $code =~ /\bQFile\s+(\w+)\s*[({]/) {
        # A QFile made on a path only to be opened by the checked door.
        my $var = $1;
        return $next =~ /RegularFile::Open\s*\(\s*\Q$var\E\b/;
    }
    return 0;
}

for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!\n";
    my @lines = <$in>;
    chomp @lines;
    my @code = code_lines(@lines);
    for my $n (0 .. $#lines) {
        my $code = $code[$n];
        next unless $code =~ /\S/;
        my $next = join(" ", @code[$n + 1 .. ($n + 3 > $#code ? $#code : $n + 3)]);
        for my $p (@patterns) {
            my ($re, $what) = @$p;
            next unless $code =~ /$re/;
            next if passes($code, $next, $re);
            my $ok;
            for my $i (0 .. $#allowed) {
                my ($f, $piece) = @{$allowed[$i]};
                if ($f eq $file && ($piece eq "*" || index($lines[$n], $piece) >= 0)) { $ok = $i; last; }
            }
            my $at = "$file:" . ($n + 1);
            if (defined $ok) {
                $used{$ok} = 1;
                print "allowed  $at: $what: $allowed[$ok][2]\n" if $ENV{SHOW_ALL};
            } else {
                print "$at: $what\n    $lines[$n]\n";
                $bad++;
            }
            last;
        }
    }
}
my $stale = 0;
for my $i (0 .. $#allowed) {
    next if $used{$i};
    print "stale exception, nothing matches it: $allowed[$i][0]: $allowed[$i][1]\n";
    $stale++;
}
if ($bad || $stale) {
    print "\n$bad file access(es) by name in content, user-data or recovery code.\n" if $bad;
    print "Go through a checked RegularFile::Folder or Handle, or add an exception with its reason to scripts/check-byname.sh.\n";
    exit 1;
}
print "By-name check: no file access by name outside the listed exceptions.\n";
' "${files[@]}"
