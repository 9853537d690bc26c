#!/usr/bin/perl
# Puts a manual page made by help2man into the shape a Debian user looks for:
# - the top-level sections in the order NAME, SYNOPSIS, DESCRIPTION, OPTIONS, ENVIRONMENT,
#   FILES, EXIT STATUS, EXAMPLES, SEE ALSO (any other section after OPTIONS, as it came);
#   help2man puts a section it does not know (EXIT STATUS) before ENVIRONMENT;
# - the "Exit status:" paragraph of a --help becomes the section EXIT STATUS;
# - the options Qt's command-line parser adds to every program (-h, --help-all, -v) lose Qt's
#   stock descriptions, which say nothing of this program: the include file's [<OPTIONS] gives
#   them in the program's own words;
# - a paragraph of --help whose lines are "NAME   VALUE" pairs under a heading ("Settings at
#   start (...):") becomes a table;
# - the line of --help naming the folder in use on this machine (the build tree) becomes the rule
#   that an installed copy follows, in DESCRIPTION; elsewhere it goes (FILES says it).
# Usage: tidy_man.pl IN >OUT
use strict;
use warnings;

my $files_rule = 'The settings, option\-list and picture files are read and written in the '
    . 'folder given with \fB\-\-config\-dir\fR; without it, in the executable\'s folder when that '
    . 'holds KZ_ORBA_CTRL.ini (a portable copy), otherwise in \fI~/.config/kz\-orba\-ctrl/\fR, '
    . 'where files that are missing are copied from \fI/usr/share/kz\-orba\-ctrl/\fR at the start.';

my %qt_stock = map { $_ => 1 } (
    'Displays help on commandline options.',
    'Displays help including Qt specific options.',
    'Displays version information.',
);

my @order = ('NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', '*', 'ENVIRONMENT', 'FILES',
    'EXIT STATUS', 'EXAMPLES', 'SEE ALSO');

open(my $in, '<', $ARGV[0]) or die "tidy_man.pl: $ARGV[0]: $!\n";
my @lines = <$in>;
close($in);
chomp(@lines);

# The lines before the first .SH, then each section as [title, lines].
my @head;
my @sections;
for my $line (@lines) {
    if ($line =~ /^\.SH\s+"?(.*?)"?\s*$/) {
        push @sections, [uc $1, []];
    } elsif (@sections) {
        push @{ $sections[-1][1] }, $line;
    } else {
        push @head, $line;
    }
}

# "Exit status:" under another section: a section of its own, up to the next heading.
my @split;
for my $section (@sections) {
    my ($title, $body) = @$section;
    my @keep;
    my @exits;
    my $exit;
    for my $line (@$body) {
        if ($line =~ /^\.SS\s+"?Exit status:?"?\s*$/i) {
            $exit = [];
            push @exits, ['EXIT STATUS', $exit];
            next;
        }
        undef $exit if $exit && $line =~ /^\.S[SH]\b/;
        push @{ $exit // \@keep }, $line;
    }
    push @split, [$title, \@keep], @exits;
}

# Sections of the same title are one.
my %body;
my @titles;
for my $section (@split) {
    my ($title, $lines) = @$section;
    push @titles, $title unless exists $body{$title};
    push @{ $body{$title} }, @$lines;
}

my $has_table = 0;
for my $title (@titles) {
    my $lines = $body{$title};
    my @out;
    my $i = 0;
    while ($i < @$lines) {
        my $line = $lines->[$i];
        # Qt's stock option entries: ".TP", the option line, the stock sentence.
        if ($title eq 'OPTIONS' && $line eq '.TP' && $i + 2 < @$lines
            && $qt_stock{ $lines->[$i + 2] }) {
            $i += 3;
            next;
        }
        if ($line =~ /^files: /) {
            if ($title eq 'DESCRIPTION') {
                push @out, $files_rule;
            } elsif (@out && $out[-1] eq '.PP') {
                pop @out;
            }
            $i++;
            next;
        }
        # A heading "Words (note):" over ".TP / NAME / VALUE" entries: a table.
        if ($line =~ /^\.SS\s+"(.*?)\s*\((.*)\):"$/ && $lines->[$i + 1] eq '.TP') {
            my ($heading, $note) = ($1, $2);
            my @rows;
            my $j = $i + 1;
            while ($j + 2 <= $#$lines && $lines->[$j] eq '.TP'
                && $lines->[$j + 1] !~ /^\./ && $lines->[$j + 2] !~ /^\./) {
                push @rows, [$lines->[$j + 1], $lines->[$j + 2]];
                $j += 3;
            }
            push @out, ".SS \"$heading\"", ucfirst($note) . '.', '.PP', '.TS', 'tab(|);',
                'lB lB', 'l l.', 'Prefix|Value at start', '_';
            for my $row (@rows) {
                my ($name, $value) = @$row;
                die "tidy_man.pl: a table cell holds the separator |: $name $value\n"
                    if "$name$value" =~ /\|/;
                push @out, "$name|$value";
            }
            push @out, '.TE';
            $has_table = 1;
            $i = $j;
            next;
        }
        push @out, $line;
        $i++;
    }
    $body{$title} = \@out;
}

my %known = map { $_ => 1 } grep { $_ ne '*' } @order;
my @sorted;
for my $slot (@order) {
    if ($slot eq '*') {
        push @sorted, grep { !$known{$_} } @titles;
    } elsif (exists $body{$slot}) {
        push @sorted, $slot;
    }
}

# A page with a table asks man to run it through tbl.
print "'\\\" t\n" if $has_table;
print "$_\n" for @head;
for my $title (@sorted) {
    print $title =~ / / ? ".SH \"$title\"\n" : ".SH $title\n";
    print "$_\n" for @{ $body{$title} };
}
