#!/usr/bin/env bash
# feature_members.sh SOURCE_DIR: for each feature of server/feature_list/feature_list.txt, the
# device interfaces its line hands it, how many members each holds and how many of them the
# feature calls. Fails (exit 1), naming each, when a feature is handed an interface of which it
# calls a third of the members or fewer: each interface handed is there for more than a third of
# what it holds. Exit 0 when every one is.
#
# What a feature calls: its sources (its folder; in a folder of several features, the files that
# define its class's members, and its header), comments left out, with the bodies of the free
# functions that take an interface by reference cut out: such a function's calls count for the
# code that calls it, wherever it is defined (server/ and its folders), helpers calling helpers
# included. A member counts when it is called on something (".Name(" or "->Name(").
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
cd "$1" || exit 2
list=server/feature_list/feature_list.txt
if [ ! -r "$list" ]; then
    echo "feature_members: FAILED: cannot read $list"
    exit 1
fi

LC_ALL=C exec perl -e '
use strict;
use warnings;
my $list = shift;

sub slurp { my ($f) = @_; open(my $h, "<", $f) or return ""; local $/; my $t = <$h>; close $h; return $t; }
# Text without its comments.
sub code { my ($t) = @_; $t =~ s{/\*.*?\*/}{ }gs; $t =~ s{//[^\n]*}{}g; return $t; }

# The list: the words of its table ("#   word  Class  what it holds") and the features.
my (%class_of, @features);
for my $line (split /\n/, slurp($list)) {
    if ($line =~ /^#\s+([a-z]+)\s+([A-Z]\w+)\s/) { $class_of{$1} = $2; next; }
    next if $line =~ /^\s*(#|$)/;
    my ($folder, $cls, $header, @takes) = split " ", $line;
    push @features, [$folder, $cls, $header, @takes];
}

# Each interface class: its pure virtual members, from its header in server/device/.
my (%members, %owner);
for my $cls (sort values %class_of) {
    for my $h (glob "server/device/*.h") {
        my $t = code(slurp($h));
        next unless $t =~ /^class\s+$cls\b[^;{]*\{(.*?)^\};/ms;
        (my $body = $1) =~ s/\s+/ /g;
        my @m;
        while ($body =~ /virtual [^;]*?\b(\w+)\s*\([^;]*?\)[^;(]*=\s*0\s*;/g) { push @m, $1; }
        $members{$cls} = [sort { $a cmp $b } keys %{{ map { $_ => 1 } @m }}];
        for (@{$members{$cls}}) {
            die "feature_members: FAILED: $_ is a member of both $owner{$_} and $cls\n" if $owner{$_} && $owner{$_} ne $cls;
            $owner{$_} = $cls;
        }
        last;
    }
    die "feature_members: FAILED: no class $cls in server/device/\n" unless $members{$cls};
}
my $classes = join "|", sort keys %members;

# The free functions defined in server/ that take an interface by reference (a signature that
# starts at the line start, its body between braces there): their bodies.
my (%helper_body, %cut);
my @files = split /\n/, `find server -type f \\( -name "*.h" -o -name "*.cpp" \\) | sort`;
for my $f (@files) {
    my @lines = split /\n/, code(slurp($f));
    my @sig;
    for (my $i = 0; $i < @lines; ++$i) {
        my $l = $lines[$i];
        if (!@sig) {
            next unless $l =~ /^[A-Za-z_]/ && $l !~ /^(namespace|using|class|struct|enum|union|template|typedef|extern|public|private|protected)\b/;
            @sig = ();
        }
        push @sig, $l;
        my $s = join " ", @sig;
        my $body;
        my $end = $i;
        if ($s =~ /\)[^;{]*\{(.*)\}\s*$/) {
            $body = $1;  # on one line
        } elsif ($l =~ /^\{\s*$/) {
            my @b;
            for (++$end; $end < @lines && $lines[$end] !~ /^\}/; ++$end) { push @b, $lines[$end]; }
            $body = join "\n", @b;
        } elsif ($s =~ /[;{}]\s*$/ || $l =~ /^\s*$/) {
            @sig = ();
            next;
        } else {
            next;
        }
        @sig = ();
        my ($name) = $s =~ /([\w:~]+)\s*\(/;
        my ($params) = $s =~ /\((.*?)\)[^()]*(?:\{|$)/;
        if (defined $name && $name !~ /::/ && defined $params && $params =~ /\b($classes)\s*&/) {
            $helper_body{$name} .= "\n" . $body;
            push @{$cut{$f}}, [$i, $end];
        }
        $i = $end;
    }
}
my @helpers = sort keys %helper_body;

# The calls of a text: its members called on something, and the helpers it calls (not their
# declarations nor definitions: a name after a type is one).
sub calls {
    my ($t) = @_;
    my %called;
    while ($t =~ /(?:\.|->)(\w+)\s*\(/g) { $called{$1} = 1 if $owner{$1}; }
    for my $h (@helpers) {
        while ($t =~ /(?<![\w.>:])(?:qxs::)?\Q$h\E\s*\(/g) {
            my $before = substr($t, 0, $-[0]);
            if ($before =~ /(\w+)[\s&*]*$/ && $1 !~ /^(return|else|do|case)$/ && $before =~ /\w[\s&*]+$/) { next; }
            $called{"helper:$h"} = 1;
        }
    }
    return \%called;
}
# What each helper calls, helpers it calls included.
my %helper_calls = map { $_ => calls($helper_body{$_}) } @helpers;
for (my $changed = 1; $changed;) {
    $changed = 0;
    for my $h (@helpers) {
        for my $c (grep { /^helper:/ } keys %{$helper_calls{$h}}) {
            (my $g = $c) =~ s/^helper://;
            for (keys %{$helper_calls{$g}}) { next if $helper_calls{$h}{$_}; $helper_calls{$h}{$_} = 1; $changed = 1; }
        }
    }
}

my %folder_count;
$folder_count{$_->[0]}++ for @features;
my (@rows, @failures);
for my $feature (@features) {
    my ($folder, $cls, $header, @takes) = @$feature;
    my @sources = grep { m{^server/$folder/[^/]+$} } @files;
    if ($folder_count{$folder} > 1) {
        @sources = grep { $_ eq "server/$folder/$header" || slurp($_) =~ /\b${cls}::/ } @sources;
    }
    my $text = "";
    for my $f (@sources) {
        my @lines = split /\n/, code(slurp($f));
        for my $r (@{$cut{$f} || []}) { $lines[$_] = "" for $r->[0] .. $r->[1]; }
        $text .= join("\n", @lines) . "\n";
    }
    my $called = calls($text);
    for my $c (grep { /^helper:/ } keys %$called) { (my $g = $c) =~ s/^helper://; $called->{$_} = 1 for keys %{$helper_calls{$g}}; }
    my ($n, $handed, $count, @names) = (0, 0, 0);
    for my $word (@takes) {
        my $iface = $class_of{$word} or next;
        my @m = @{$members{$iface}};
        my @used = grep { $called->{$_} } @m;
        ++$n;
        $handed += @m;
        $count += @used;
        push @names, sprintf("%s %d/%d", $iface, scalar @used, scalar @m);
        if (3 * @used <= @m) {
            push @failures, sprintf("feature_members: %s is handed %s (%s) and calls %d of its %d members%s", $cls,
                                    $iface, $word, scalar @used, scalar @m, @used ? ": @used" : "");
        }
    }
    push @rows, sprintf("%-24s %-4s %7d %6d  %s", $cls, $n, $handed, $count, join("  ", @names));
}
printf "%-24s %-4s %7s %6s  %s\n", "feature", "n", "handed", "called", "interfaces (members called/held)";
print "$_\n" for @rows;
if (@failures) {
    print "$_\n" for @failures;
    print "feature_members: FAILED: an interface handed to a feature must have more than a third of its members called by it\n";
    exit 1;
}
print "feature_members: every interface handed to a feature has more than a third of its members called by it\n";
exit 0;
' "$list"
