#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks the manual page and the shell completions that the build writes from the tool's flags.

Every command that `qz-threshold --help` lists (and their commands) must have its section in the
manual, with every flag and positional of its --help, and its flags in each completion, under
that command; no --help may name a value TEXT (each value has a name saying what it takes); the
page must format without a warning, give whatis its NAME line and have its DESCRIPTION, EXAMPLES
and SEE ALSO; each
completion must parse in its shell and, loaded, complete commands, flags and fixed values on
lines typed as a user types them; `cmake --install` (component tool) must put the files where the
shells and man look under the prefix; and each --channel of the manual must list the channels'
words of the effect's description, as DESCRIBE prints it, in order, with its default.
Usage: check_generated_docs.py TOOL BUILD_DIR CMAKE DESCRIBE
"""
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

FILES = {
    'man': 'share/man/man1/qz-threshold.1',
    'bash': 'share/bash-completion/completions/qz-threshold',
    'zsh': 'share/zsh/vendor-completions/_qz-threshold',
    'fish': 'share/fish/vendor_completions.d/qz-threshold.fish',
}

# A line typed up to the cursor, and words that completing it must offer, and must not.
CASES = [
    ('qz-threshold ', ['farm', 'histogram', 'info', 'preview', 'render', 'validate'], ['generate']),
    ('qz-threshold render --channel ', ['alpha', 'luminance', 'rgb', 'saturation'], []),
    ('qz-threshold render --ch', ['--channel', '--chunk'], ['--compression']),
    ('qz-threshold render -o out.png --render ', ['classic', 'smart'], []),
    ('qz-threshold histogram --depth ', ['16', '32', '8', 'auto'], []),
    ('qz-threshold farm ', ['slurm'], ['render']),
    ('qz-threshold farm slurm --compression ', ['auto', 'fast', 'none', 'small'], []),
    ('qz-threshold farm slurm --su', ['--submit', '--subimage'], []),
    ('qz-threshold validate --', ['--json', '--list', '--only', '--plugin', '--seed'], ['--jobs']),
    ('qz-threshold -', ['--help', '--version'], ['--channel']),
]

failures = []


def fail(message):
    failures.append(message)
    print('FAIL ' + message)


def help_of(tool, words):
    """(flags, positionals, commands) of the command `words`, read from its --help."""
    text = subprocess.run([tool, *words, '--help'], capture_output=True, text=True, check=True).stdout
    for line in text.splitlines():
        if re.search(r'^  \S+ TEXT\b', line):
            fail(f'--help of {" ".join(["qz-threshold", *words])}: a value named TEXT: {line.strip()}')
    flags, positionals, commands, section = [], [], [], None
    for line in text.splitlines():
        if line.endswith(':') and not line.startswith(' '):
            section = line[:-1]
        elif line.startswith('  ') and not line.startswith('   '):
            first = line.split()[0]
            if section == 'Options':
                flags += first.split(',')
            elif section == 'Positionals':
                positionals.append(first)
            elif section == 'Subcommands':
                commands.append(first)
    return flags, positionals, commands


def commands_of(tool, words=('qz-threshold',)):
    """Every command's words, with its flags and positionals, below and including `words`."""
    flags, positionals, commands = help_of(tool, list(words[1:]))
    found = [(words, flags, positionals, commands)]
    for command in commands:
        found += commands_of(tool, (*words, command))
    return found


def man_section(page, words):
    """The part of the page that documents the command `words`: its .SS, or OPTIONS for the tool."""
    title = r'\.SH OPTIONS' if len(words) == 1 else re.escape('.SS ' + ' '.join(words).replace('-', '\\-'))
    match = re.search('^' + title + r'\n(.*?)(?=^\.S[SH] )', page, re.S | re.M)
    return match.group(1).replace('\\-', '-') if match else None


def check_listed(tool, texts):
    """Each command, flag and positional of --help in the manual and in each completion."""
    zsh_functions = dict(re.findall(r'^(_[\w-]+)\(\) \{\n(.*?)^\}', texts['zsh'], re.S | re.M))
    for words, flags, positionals, commands in commands_of(tool):
        key = '/'.join(words)
        section = man_section(texts['man'], words)
        if section is None:
            fail(f'man: no section for {" ".join(words)}')
            section = ''
        bash_flags = re.search(r"^    '" + re.escape(key) + r"'\) echo '([^']*)'", texts['bash'].split(
            '_qz_threshold_flags()')[1].split('}')[0], re.M)
        bash_flags = bash_flags.group(1).split() if bash_flags else []
        zsh = zsh_functions.get('_' + '_'.join(words), '')
        fish = [line for line in texts['fish'].splitlines()
                if f"-n '__qz_threshold_is {key}'" in line]
        for flag in flags:
            where = f'{" ".join(words)} {flag}'
            if not re.search(r'^\.TP\n.*\\fB' + re.escape(flag) + r'\\fR', section, re.M):
                fail(f'man: {where} missing')
            if flag not in bash_flags:
                fail(f'bash: {where} missing')
            if not re.search(r'(?<![\w-])' + re.escape(flag) + r"[+=,}\['\]]", zsh):
                fail(f'zsh: {where} missing')
            fish_flag = ('-s ' if len(flag) == 2 else '-l ') + flag.lstrip('-')
            if not any(re.search(re.escape(fish_flag) + r'\b', line) for line in fish):
                fail(f'fish: {where} missing')
        for positional in positionals:
            if not re.search(r'^\.TP\n\\fI' + re.escape(positional) + r'\\fR', section, re.M):
                fail(f'man: {" ".join(words)} {positional} missing')
            if f':{positional}:' not in zsh:
                fail(f'zsh: {" ".join(words)} {positional} missing')
        for command in commands:
            if man_section(texts['man'], (*words, command)) is None:
                fail(f'man: no section for {" ".join(words)} {command}')
            if not re.search(r"'" + re.escape(command) + r":", zsh):
                fail(f'zsh: command {command} of {key} missing')
            if not any(f"-a '{command}'" in line for line in fish):
                fail(f'fish: command {command} of {key} missing')


def check_channels(page, description):
    """Each --channel of the page: the description's words in its order, and its default."""
    words = '|'.join(channel['word'] for channel in description['channels'])
    default = next(p['default'] for p in description['params'] if p['kind'] == 'channel')
    entries = re.findall(r'^\\fB\\-\\-channel\\fR \\fI([^\\]*)\\fR\n(.*)$', page, re.M)
    if not entries:
        fail('man: no --channel')
    for listed, text in entries:
        if listed != words:
            fail(f'man: --channel lists {listed}, the effect has {words}')
        if f'(default: {default})' not in text:
            fail(f'man: --channel says {text!r}, not its default {default}')


def check_page(man_file):
    """No warning from groff, as lintian formats pages, a NAME line that whatis can read, and the
    sections that say what the tool does, show it used and name what goes with it."""
    page = read(man_file).decode('utf-8')
    for section in ('DESCRIPTION', 'EXAMPLES', 'SEE ALSO'):
        if not re.search(r'^\.SH "?' + section + r'"?$', page, re.M):
            fail(f'man: no {section} section')
    env = dict(os.environ, LC_ALL='C.UTF-8', MANROFFSEQ='', MANWIDTH='80')
    run = subprocess.run(['man', '--warnings', '-E', 'UTF-8', '-l', '-Tutf8', '-Z', man_file],
                         capture_output=True, text=True, env=env)
    if run.returncode != 0 or run.stderr:
        fail(f'man --warnings: {run.returncode} {run.stderr.strip()}')
    whatis = subprocess.run(['lexgrog', man_file], capture_output=True, text=True)
    if whatis.returncode != 0 or 'qz-threshold - ' not in whatis.stdout:
        fail(f'lexgrog: {whatis.stdout.strip()} {whatis.stderr.strip()}')


def bash_completes(script, line):
    words = line.split(' ')
    program = (f'source {script}\nCOMP_WORDS=({" ".join(repr(w) for w in words)})\n'
               f'COMP_CWORD={len(words) - 1}\n_qz_threshold\nprintf "%s\\n" "${{COMPREPLY[@]}}"\n')
    return subprocess.run(['bash', '--norc', '-c', program], capture_output=True, text=True,
                          timeout=30).stdout.split()


def fish_completes(script, line):
    program = f'source {script}; complete -C {quote_fish(line)}'
    output = subprocess.run(['fish', '--no-config', '-c', program], capture_output=True, text=True,
                            timeout=30).stdout
    return [entry.split('\t')[0] for entry in output.splitlines()]


def quote_fish(text):
    return "'" + text.replace('\\', '\\\\').replace("'", "\\'") + "'"


# Types the line and a Tab into an interactive zsh whose $fpath holds the completion, and reads
# what it prints, a character at a time (a completion inserted ends no line), until every word
# has been shown after the echoed line: listed, or inserted when it is the one match.
ZSH_DRIVER = r'''
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D
  unsetopt list_ambiguous; qz-threshold() { :; }"
zpty -n -w shell "$2"$'\t'
all=''
while zpty -r shell chunk '*'; do
  all+=$chunk
  listed=${all#*"$2"}
  [[ $listed == $all ]] && continue
  for word in "${@[3,-1]}"; do [[ $listed == *"$word"* ]] || continue 2; done
  exit 0
done
exit 1
'''


def zsh_completes(folder, line, words):
    try:
        run = subprocess.run(['zsh', '-f', '-c', ZSH_DRIVER, 'zsh', folder, line, *words],
                             capture_output=True, text=True, timeout=30)
        return run.returncode == 0
    except subprocess.TimeoutExpired:
        return False


def check_shells(files):
    for shell, flag in (('bash', '-n'), ('zsh', '-n'), ('fish', '-n')):
        if shutil.which(shell) is None:
            fail(f'{shell} is not installed (scripts/bootstrap installs it)')
            return
        run = subprocess.run([shell, flag, files[shell]], capture_output=True, text=True)
        if run.returncode != 0:
            fail(f'{shell} {flag}: {run.stderr.strip()}')
    zsh_folder = os.path.dirname(files['zsh'])
    for line, offered, absent in CASES:
        for shell, complete in (('bash', bash_completes), ('fish', fish_completes)):
            got = complete(files[shell], line)
            if any(word not in got for word in offered) or any(word in got for word in absent):
                fail(f'{shell}: "{line}" offers {got}, not {offered} without {absent}')
        if not zsh_completes(zsh_folder, line, offered):
            fail(f'zsh: "{line}" does not offer {offered}')


def check_install(build, cmake, files):
    """A staged install of the tool's component puts each file under the prefix, the manual page
    compressed."""
    with tempfile.TemporaryDirectory() as prefix:
        run = subprocess.run([cmake, '--install', build, '--prefix', prefix, '--component', 'tool'],
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail(f'cmake --install: {run.stderr.strip()}')
            return
        for name, built in files.items():
            installed = os.path.join(prefix, FILES[name] + ('.gz' if name == 'man' else ''))
            if not os.path.isfile(installed):
                fail(f'cmake --install: {name} not installed as {installed}')
                continue
            content = read(installed)
            if (gzip.decompress(content) if name == 'man' else content) != read(built):
                fail(f'cmake --install: {installed} is not {built}')


def read(path):
    with open(path, 'rb') as file:
        return file.read()


def main():
    tool, build, cmake, describe = sys.argv[1:5]
    files = {name: os.path.join(build, path) for name, path in FILES.items()}
    texts = {name: read(path).decode('utf-8') for name, path in files.items()}
    check_listed(tool, texts)
    check_channels(texts['man'], json.loads(subprocess.run([describe], capture_output=True, text=True,
                                                           check=True).stdout))
    check_page(files['man'])
    check_shells(files)
    check_install(build, cmake, files)
    if failures:
        sys.exit(1)
    print('the manual page and the completions list every command and flag, and load')


main()
