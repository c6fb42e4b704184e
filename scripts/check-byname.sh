#!/usr/bin/env bash
# Fails when the code that reads and writes content, user data or recovery files reaches a file
# by its name. Such code opens a folder once (RegularFile::Folder, Handle) from its held roots and
# does everything else through that descriptor (*at calls); a name resolved again later may lead
# somewhere else by then. Only the exceptions listed below pass, each pinned to the function it
# is in, with its reason. Besides them, CommonUtils::copyFile(handle, folder, name, ...) and a
# QFile made on a path only to be handed straight (within three lines) to RegularFile::Open, the
# checked door, are no access by name. A stat or an existence test that only decides is not
# looked for.
#
# Before the tree, the check runs on its own fixture (scripts/check-byname-fixture): every line
# there marked "// by name" must be refused and every line marked "// passes" must pass, else
# the check itself is broken and fails.
#
#   bash scripts/check-byname.sh          check the tree, list every hit not allowed
#   bash scripts/check-byname.sh --all    list what the exceptions allow as well
set -euo pipefail
cd "$(dirname "$0")/.."

# The program's own code. tools/, bench/ and every tests/ folder are out of scope: they make
# fixtures and measure, they do not read a user's library.
FOLDERS=(core assets navigator browser viewers app search platform)
FIXTURE=scripts/check-byname-fixture

# Allowed hits, one a line: file, a tab, the function the hit is in (as --all prints it), a tab,
# a piece of the line or nothing (any hit in that function), a tab, why it is allowed.
ALLOWED=$(cat <<'EOF'
core/RegularFile.cpp	RegularFile::Folder::Root::descriptor		the door itself: a root is opened by its name once, then everything below it is reached from its descriptor
core/RegularFile.cpp	RegularFile::Handle::openFrom	::open(QFile::encodeName(path)	the door itself: opens the path a caller gives once and checks what it opened by its descriptor
core/RegularFile.cpp	RegularFile::Handle::openFrom	::open(fdLink(at)	the door itself: reopens for reading the very file it holds, by its descriptor's /proc name
core/RegularFile.cpp	RegularFile::Folder::openChosen	openAt(AT_FDCWD	the door itself: opens the path a caller gives once and checks what it opened by its descriptor
core/RegularFile.cpp	RegularFile::Folder::removeFile	return remove(name)	the folder's own remove: unlinkat on its descriptor, no name from the current folder
core/RegularFile.cpp	RegularFile::Open		the unconfined QFile door; each of its calls is pinned here
core/RegularFile.cpp	RegularFile::Append		the program's own logs ("Debug.log", "MissingTextRefs.log"), appended without following a link at the name
core/RegularFile.cpp	RegularFile::Openat2InUse	openat2Beneath(AT_FDCWD, QByteArray(".")	asks whether the kernel has openat2, on the current folder; opens nothing else
core/CommonUtils.cpp	copyDirTree		copyDir's path form itself, only for the program's own folders; its every call is checked here
core/CommonUtils.cpp	CommonUtils::mkdirEx	!dir.mkdir(built)	mkdirEx's path form itself, only for the program's own folders; its every call is checked here
core/CommonUtils.cpp	CommonUtils::copyFile	handle.openChosen(source	copyFile's path form itself, only for the program's own files; its every call is checked here
core/CIniSettings.cpp	CIniSettings::Load	QFile file(path);	settings files: the program's own, handed to the checked door in openForReading
core/CIniSettings.cpp	CIniSettings::GetSettingDirect	QFile file(path);	settings files: the program's own, handed to the checked door in openForReading
core/CIniSettings.cpp	openForReading		settings files: the program's own (the application's and the user's)
core/LeftoverRecord.cpp	openRecords		the "Recovery" records' folder (0700) in the application-data folder, the program's own; opened NoFollow and checked right after
core/SafeSave.cpp	SafeSave::makePath	QDir().mkpath(written)	a folder outside every content and writable root: a place the user chose (a backup folder beside a table)
app/AppDataFolders.cpp	AppDataFolders::Setup		first-run set-up and copy of the program's own application-data folder and its settings file (Vesk.ini)
app/AppFolderLock.cpp	AppFolderLock::lock		the lock file of the program's own application folder
app/AppFolderLock.cpp	AppFolderLock::release		the lock file of the program's own application folder
app/AssetImportEngine.cpp	openSource		a file the user chose to import, from anywhere; opened once NoFollow, then copied from its descriptor
app/MetadataImporter.cpp	MetadataImporter::Read		the table the user chose to import, from anywhere
navigator/NavigatorLists.cpp	NavigatorLists::getNavListTitle		list files: the program's own Lists folder and the user's list folder
navigator/NavigatorLists.cpp	NavigatorLists::scan		the list files offered: the program's own Lists folder and the user's list folder
navigator/NavTree.cpp	NavTree::LoadList		list files: the program's own Lists folder and the user's list folder, or one the user chose
platform/ExternalOpener.cpp	openFolder	::open(QFile::encodeName(base)	the user's runtime folder (private to the user), where this run's own folder for the copies handed to the external opener is made and opened once
platform/ExternalOpener.cpp	ExternalOpener::removeCopies	::open(QFile::encodeName(base)	the same runtime folder, opened again at the end to remove this run's folder of copies, only while its name there is still the folder made
platform/MediaLayer.cpp	MediaLayer::findBackend		the program's own plug-in folders, for the media back end
platform/QtMoviePlayer.cpp	QtMoviePlayer::open		named by its callers only as the /proc name of a descriptor they opened and checked and hold while it plays
platform/XmpFiles.cpp	XmpFiles::OpenFile		named by its callers only as the /proc name of a descriptor they opened and checked
search/FullTextIndex.cpp	removeIfNotRegular		the full-text index files, in the program's own "idx" folder
search/FullTextIndex.cpp	StagedFiles::write		the full-text index files, in the program's own "idx" folder
search/FullTextIndex.cpp	StagedFiles::commit		the full-text index files, in the program's own "idx" folder
search/FullTextIndex.cpp	StagedFiles::lockShared		the full-text index files, in the program's own "idx" folder
search/FullTextIndex.cpp	FullTextIndex::indexFiles		the full-text index files, in the program's own "idx" folder
search/FullTextIndex.cpp	FullTextIndex::removeIndexFiles		the full-text index files, in the program's own "idx" folder
search/FullTextIndex.cpp	FullTextIndex::writeIndex		the full-text index files, in the program's own "idx" folder
search/FullTextIndex.cpp	FullTextIndex::DumpDictionary		the full-text index's dump, in the program's own "idx" folder
search/SearchPaletteIndexes.cpp	SearchPalette::InitIndexes	QDir().mkpath(indexDir)	the program's own "idx" folder
viewers/ConfinedRichText.cpp	ConfinedRichText::load	QFile own(QLatin1Char(':')	a resource compiled into the program (":/..."), no file
viewers/TextReference.cpp	TextReference::Read	QFile file(path);	the text-reference tables and their caches, in the program's own TextRefs folder, handed to openRegular
viewers/TextReference.cpp	TextReference::LoadFromXML	QFile file(path);	the text-reference tables, in the program's own TextRefs folder, handed to openRegular
viewers/TextReference.cpp	openRegular		the text-reference tables and their caches, in the program's own TextRefs folder
core/RegularFile.cpp	RegularFile::ReadChosen	h.openChosen(	the door itself: the read of a path the user chose opens it as one
core/SafeSave.cpp	SafeSave::openFolder	openChosen(	a save to a place outside every content and own root: one the user chose
app/MetadataImporter.cpp	openBackupFolder	openChosen(	the parent of the backup folder beside a table the user chose, only when it lies outside every root
browser/AssetMove.cpp	MoveFolders::folderOf	openChosen(	a destination outside every root: the holding folder of the settings, or one the user chose
browser/BrowserSnapshot.cpp	BrowserSnapshot::LoadChosen	ReadChosen(	a snapshot file the user chose to open
viewers/VeskViewer.cpp	VeskViewer::OpenMediaFile	openChosen(	the files the user picked in the import wizard, shown before they are imported
search/FullTextIndex.cpp	readIndexFile	ReadChosen(	index files in a folder the user named for them on the index tool's command line (--idx), never set by the program
search/FullTextIndex.cpp	FullTextIndex::readDict	openChosen(	the folder the user named for them on the index tool's command line (--idx), never set by the program
search/IndexSideFiles.cpp	IndexFile::open	openChosen(	index files in a folder the user named for them on the index tool's command line (--idx), never set by the program
EOF
)

show_all=0
[ "${1:-}" = "--all" ] && show_all=1

tree=()
while IFS= read -r -d '' f; do tree+=("$f"); done < <(
  find "${FOLDERS[@]}" -type d \( -name tests -o -name '*_autogen' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
fixture=()
while IFS= read -r -d '' f; do fixture+=("$f"); done < <(find "$FIXTURE" -type f -name '*.cpp' -print0 | sort -z)

PERL_CHECK=$(cat <<'PERL'
use strict; use warnings;

# What reaching a file by name looks like, matched on the code of one line (comments and string
# literals blanked out): a Perl pattern and what it means.
my @patterns = (
    [qr/\bQFile\s+\w+\s*[({]\s*[^)}\s]/, "QFile made on a path"],
    [qr/\b(new\s+QFile|make_unique<QFile>|make_shared<QFile>)\s*\(\s*[^)\s]/, "QFile made on a path"],
    [qr/\bQFile\s*\(\s*[^)\s]/, "QFile made on a path"],
    [qr/\bQSaveFile\b/, "QSaveFile (a name, renamed over)"],
    [qr/\bQTemporaryFile\b/, "QTemporaryFile (a name in a folder)"],
    [qr/\bQLockFile\b/, "QLockFile (a lock file by name)"],
    [qr/\bQSettings\b\s*(\w+\s*)?[({]\s*[^)}\s]/, "QSettings on a path"],
    [qr/\bQImageReader\b\s*(\w+\s*)?[({]\s*(?![&)}\s]|buffer\b|device\b)/, "QImageReader on a path"],
    [qr/\bstd::filesystem\b|\bfilesystem::/, "std::filesystem (by name)"],
    [qr/\bxmp_files_open(_new)?\s*\(/, "the XMP library's open (by name)"],
    [qr/\b(entryList|entryInfoList)\s*\(|\bQDirIterator\b/, "a folder listed by name (QDir)"],
    [qr/\bsetSource\s*\(\s*QUrl::fromLocalFile\b/, "a player or browser given a file by name"],
    [qr/\.setFileName\s*\(/, "a file given a name to open"],
    [qr/\bQFile::(remove|copy|rename|link|setPermissions|resize|moveToTrash)\s*\(/, "QFile::remove/copy/rename by name"],
    [qr/\.(mkpath|mkdir|rmpath|rmdir|removeRecursively)\s*\(/, "QDir making or removing folders by name"],
    [qr/\bQDir\s*\([^;]*?\)\s*\.\s*(remove|rename)\s*\(/, "QDir remove or rename by name"],
    [qr/(?<![\w.>])::open(64)?\s*\(/, "::open of a path"],
    [qr/(?<![\w.>])(::|std::)rename\s*\(/, "rename of a path"],
    [qr/(?<![\w.>:~])rename\s*\(/, "rename of a path"],
    [qr/(?<![\w.>])::remove\s*\(/, "remove of a path"],
    [qr/(?<![\w.>:~])remove\s*\(/, "remove of a path"],
    [qr/(?<![\w.>:])(::)?(unlink|rmdir|mkdir|link|symlink|chmod|chown|lchown|truncate|creat|mkfifo|mknod|opendir|utimes?)\s*\(/, "a POSIX call by name"],
    [qr/\bAT_FDCWD\b/, "an *at call from the current folder, that is by name"],
    [qr/\bstd::(i|o)?fstream\b/, "a stream on a path"],
    [qr/(?<![\w.>])(::)?f(re)?open\s*\(/, "fopen of a path"],
    [qr/\bCommonUtils::(copyFile|copyDir|mkdirEx)\s*\(/, "CommonUtils copy or folder making from a path"],
    [qr/(?<![\w.>:])(copyFile|copyDir|mkdirEx)\s*\(/, "CommonUtils copy or folder making from a path"],
    [qr/\b(openChosen|ReadChosen)\s*\(/, "a path the user chose, opened by name"],
    [qr/\bRegularFile::Open\s*\(/, "RegularFile::Open: a QFile's name, without roots (from anywhere)"],
);
my %keyword = map { $_ => 1 } qw(if for while switch return sizeof decltype alignof alignas catch
    static_assert noexcept throw new delete defined operator);

my @allowed = map { [split /\t/, $_, 4] } grep { length } split /\n/, ($ENV{ALLOWED} // "");
my %used;

# The code of each line: string and character literals emptied, comments removed.
sub code_lines {
    my @code;
    my $block = 0;
    for my $line (@_) {
        my $c = $line;
        $c =~ s/"(?:[^"\\]|\\.)*"/""/g;
        $c =~ s/(?<![\w])\x27(?:[^\x27\\]|\\.)*\x27/\x27\x27/g;
        if ($block) {
            if ($c =~ s/^.*?\*\///) { $block = 0; } else { push @code, ""; next; }
        }
        $c =~ s/\/\*.*?\*\///g;
        $block = 1 if $c =~ s/\/\*.*$//;
        $c =~ s/\/\/.*$//;
        $c = "" if $c =~ /^\s*#/;
        push @code, $c;
    }
    return @code;
}

# The function each line is in ("" outside any): the outermost function body open on it, its
# name as written at its definition with the classes around it.
sub functions {
    my @code = @_;
    my (@stack, @fn);
    my $head = "";
    for my $n (0 .. $#code) {
        my $in = "";
        for my $f (@stack) { if ($f->[0] eq "fn") { $in = $f->[1]; last; } }
        for my $ch (split //, $code[$n]) {
            if ($ch eq "{") {
                my $kind = "block";
                my $name = "";
                my $infn = grep { $_->[0] eq "fn" } @stack;
                if ($infn) {
                } elsif ($head =~ /\bnamespace\s+(\w+)/) {
                    ($kind, $name) = ("ns", $1);
                } elsif ($head =~ /\bnamespace\b|\bextern\s*""\s*$/) {
                    $kind = "ns";
                } elsif ($head =~ /\b(class|struct|union|enum)\s+(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(:[^()]*)?$/) {
                    ($kind, $name) = ("class", $2);
                } elsif ($head =~ /[=,(]\s*$/) {
                    $kind = "init";
                } elsif ($head !~ /\(/) {
                    $kind = "block";
                } else {
                    while ($head =~ /((?:~?\w+\s*::\s*)*~?\w+)\s*\(/g) {
                        my $id = $1;
                        my $last = $id; $last =~ s/.*:://; $last =~ s/^~//;
                        next if $keyword{$last} || $last =~ /^[A-Z][A-Z0-9_]+$/;
                        $id =~ s/\s+//g;
                        $kind = "fn";
                        my @outer = map { $_->[1] } grep { ($_->[0] eq "ns" || $_->[0] eq "class") && length $_->[1] } @stack;
                        $name = join("::", @outer, $id);
                        last;
                    }
                }
                push @stack, [$kind, $name, $head];
                $in = $name if $kind eq "fn" && !$in;
                $head = "";
            } elsif ($ch eq "}") {
                my $f = pop @stack;
                # A braced initialiser (a default argument, a member's value) goes on with the
                # declaration it is in.
                $head = $f && $f->[0] eq "init" ? $f->[2] . "{}" : "";
            } elsif ($ch eq ";") {
                $head = "";
            } else {
                $head .= $ch;
            }
        }
        $head .= " ";
        push @fn, $in;
    }
    return @fn;
}

# The arguments of the call that starts at the first "(" at or after position $at, split at
# the commas of its own level.
sub arguments {
    my ($text, $at) = @_;
    my $open = index($text, "(", $at);
    return () if $open < 0;
    my ($depth, $arg, @args) = (0, "");
    for my $ch (split //, substr($text, $open + 1)) {
        if ($ch eq "(" || $ch eq "[" || $ch eq "{") { $depth++; }
        elsif ($ch eq ")" || $ch eq "]" || $ch eq "}") {
            if ($depth == 0) { push @args, $arg if $arg =~ /\S/ || @args; return @args; }
            $depth--;
        } elsif ($ch eq "," && $depth == 0) { push @args, $arg; $arg = ""; next; }
        $arg .= $ch;
    }
    push @args, $arg;
    return @args;
}

# Whether an argument is a variable of that type (a pointer to one dereferenced).
sub is_a {
    my ($vars, $arg, $type) = @_;
    return $arg =~ /^\s*\*?\s*(\w+)\s*$/ && ($vars->{$1} // "") eq $type;
}

sub no_roots { my ($a) = @_; return !defined $a || $a =~ /^\s*(QStringList\s*\(\s*\)|\{\s*\}|RegularFile::Roots\s*\(\s*\)|Roots\s*\(\s*\))\s*$/; }

# What a line does by name, or undef. $code is the line's code, $stmt the statement starting
# there (up to its ";" or "{", at most six lines), $next the code of the three lines after it.
sub hit {
    my ($code, $stmt, $next, $vars) = @_;
    # A definition or declaration of the helpers themselves.
    return undef if $code =~ /^\s*(static\s+)?(bool|void|QString)\s+(CommonUtils::)?(copyFile|copyDir|mkdirEx)\s*\(/;
    return undef if $code =~ /^\s*(static\s+)?bool\s+(\w+::)*(openChosen|ReadChosen)\s*\(/;
    for my $p (@patterns) {
        my ($re, $what) = @$p;
        next unless $code =~ $re;
        if ($what =~ /^CommonUtils/) {
            # copyFile(handle, folder, name...): the descriptor form, told by what its first two
            # arguments are, never by how many there are (the path form takes a flag as well).
            if ($code =~ /(?<![\w.>:])(?:CommonUtils::)?copyFile\s*\(/) {
                my @args = arguments($stmt, $-[0]);
                next if @args >= 3 && is_a($vars, $args[0], "Handle") && is_a($vars, $args[1], "Folder");
            }
        }
        if ($what =~ /^QFile made/ && $code =~ /\bQFile\s+(\w+)\s*[({]/) {
            # A QFile made on a path only to be opened by the checked door.
            my $var = $1;
            next if $next =~ /RegularFile::Open\s*\(\s*\Q$var\E\b/;
        }
        # A declaration or a variable of that name ("bool remove(int i);", "QByteArray link(n)"),
        # no call: a type stands right before the name.
        if ($what =~ /^(a POSIX call|rename of|remove of|fopen of)/ && $code =~ $re) {
            my $before = substr($code, 0, $-[0]);
            next if $before =~ /\b(\w+)\s*[*&>]*\s+$/ && $1 !~ /^(return|else|throw|case|co_return)$/;
        }
        return $what;
    }
    # open( with its flags on this or a later line of the statement.
    if ($code =~ /(?<![\w.>:])open(64)?\s*\(/) {
        my @args = arguments($stmt, $-[0]);
        return "open( of a path" if grep { /\bO_[A-Z]/ } @args;
    }
    # std::remove of a path, not the algorithm (which takes a range and a value).
    if ($code =~ /\bstd::remove\s*\(/) {
        my @args = arguments($stmt, $-[0]);
        return "std::remove of a path" if @args < 3;
    }
    # Members of a QDir or a QFile that act by name.
    while ($code =~ /\b(\w+)\s*(?:\.|->)\s*(\w+)\s*\(/g) {
        my ($var, $member) = ($1, $2);
        my $type = $vars->{$var} // "";
        return "QDir $member by name" if $type eq "QDir" && $member =~ /^(remove|rename)$/;
        return "QFile $member by name" if $type eq "QFile"
            && $member =~ /^(remove|rename|copy|link|resize|setPermissions|moveToTrash)$/;
        if ($type eq "Handle" || $type eq "Folder") {
            next unless $member eq "open";
            my @args = arguments($stmt, $-[2]);
            my $roots = $type eq "Handle" ? $args[2] : $args[1];
            return "RegularFile::$type opened without roots (from anywhere)" if no_roots($roots);
        }
    }
    if ($code =~ /\bRegularFile::Read\s*\(/) {
        my @args = arguments($stmt, $-[0]);
        return "RegularFile::Read without roots (from anywhere)" if no_roots($args[4]);
    }
    return undef;
}

# The variables of a file that are a QDir, a QFile, a RegularFile::Handle or Folder, by their
# declarations (locals, members and parameters alike).
sub variables {
    my $text = join("\n", @_);
    my %vars;
    while ($text =~ /\b(QDir|QFile|(?:RegularFile::)?(?:Handle|Folder))\s*[*&]*\s*(?:const\s+)?[*&]*\s*(\w+)\s*[({;=,)\[]/g) {
        my ($type, $var) = ($1, $2);
        $type =~ s/^RegularFile:://;
        next if $var =~ /^(const|operator)$/;
        $vars{$var} = $type;
    }
    while ($text =~ /\b(?:std::)?(?:unique_ptr|shared_ptr)<\s*(QDir|QFile)\s*>\s*(\w+)/g) { $vars{$2} = $1; }
    return \%vars;
}

# Checks files; returns the hits as [file, line number, what, function, allowed index or undef].
sub check_file {
    my ($file) = @_;
    open(my $in, "<", $file) or die "$file: $!\n";
    my @lines = <$in>;
    chomp @lines;
    my @code = code_lines(@lines);
    my @fn = functions(@code);
    my $vars = variables(@code);
    my @hits;
    for my $n (0 .. $#lines) {
        my $code = $code[$n];
        next unless $code =~ /\S/;
        my $last = $n;
        $last++ while $last < $#code && $last < $n + 5 && $code[$last] !~ /[;{]/;
        my $stmt = join(" ", @code[$n .. $last]);
        my $next = join(" ", @code[$n + 1 .. ($n + 3 > $#code ? $#code : $n + 3)]);
        my $what = hit($code, $stmt, $next, $vars);
        next unless defined $what;
        my $ok;
        for my $i (0 .. $#allowed) {
            my ($f, $func, $piece) = @{$allowed[$i]};
            next unless $f eq $file && $func eq $fn[$n];
            next if length($piece) && index($lines[$n], $piece) < 0;
            $ok = $i;
            last;
        }
        push @hits, [$file, $n + 1, $what, $fn[$n], $ok, $lines[$n]];
    }
    return (\@hits, \@lines);
}

my @tree;
my @fixture;
my $into = \@tree;
for my $a (@ARGV) {
    if ($a eq "--fixture") { $into = \@fixture; next; }
    push @$into, $a;
}

# The fixture first: the check must refuse what it says it refuses.
my $broken = 0;
die "the by-name check's fixture is missing\n" unless @fixture;
for my $file (@fixture) {
    my ($hits, $lines) = check_file($file);
    my %hit = map { $_->[1] => $_ } @$hits;
    for my $n (0 .. $#$lines) {
        my $l = $lines->[$n];
        if ($l =~ m{//\s*by name\b} && !$hit{$n + 1}) {
            print "fixture not refused: $file:", $n + 1, "\n    $l\n";
            $broken++;
        } elsif ($l =~ m{//\s*passes\b} && $hit{$n + 1}) {
            print "fixture refused though it passes: $file:", $n + 1, ": $hit{$n + 1}[2]\n    $l\n";
            $broken++;
        }
    }
}
if ($broken) {
    print "\nThe by-name check misses $broken line(s) of its fixture: the check is broken.\n";
    exit 1;
}

my $bad = 0;
for my $file (@tree) {
    my ($hits) = check_file($file);
    for my $h (@$hits) {
        my ($f, $line, $what, $fn, $ok, $text) = @$h;
        my $at = "$f:$line" . (length $fn ? " in $fn" : "");
        if (defined $ok) {
            $used{$ok} = 1;
            print "allowed  $at: $what: $allowed[$ok][3]\n" if $ENV{SHOW_ALL};
        } else {
            $text =~ s/^\s+//;
            print "$at: $what\n    $text\n";
            $bad++;
        }
    }
}
my $stale = 0;
for my $i (0 .. $#allowed) {
    next if $used{$i};
    print "stale exception, nothing matches it: $allowed[$i][0]: $allowed[$i][1]: $allowed[$i][2]\n";
    $stale++;
}
if ($bad || $stale) {
    print "\n$bad file access(es) by name in content, user-data or recovery code.\n" if $bad;
    print "Go through a checked RegularFile::Folder or Handle, or add an exception with its function and reason to scripts/check-byname.sh.\n";
    exit 1;
}
print "By-name check: no file access by name outside the listed exceptions (fixture: ", scalar(@fixture), " files refused as they should be).\n";
PERL
)

ALLOWED="$ALLOWED" SHOW_ALL=$show_all perl -e "$PERL_CHECK" "${tree[@]}" --fixture "${fixture[@]}"
