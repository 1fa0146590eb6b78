#!/usr/bin/python3
# The `xml` tool of two builds side by side, for work on the loader's speed:
# the same documents (hand-made damaged ones and generated fragments) with
# each switch list run headless through both; the data files (but for the
# header's times) and the screens must agree.
# Usage: compare_builds.py OLD_PROGRAM NEW_PROGRAM [generated documents]
import os, random, subprocess, sys, tempfile, shutil
OLD, NEW = sys.argv[1], sys.argv[2]
FUZZ = int(sys.argv[3]) if len(sys.argv) > 3 else 300
random.seed(12345)

docs = {}
docs['basic'] = b'<?xml version="1.0" encoding="UTF-8"?>\n<a x="1" p:y=\'2\'><b>12,50</b><b>7</b><c>01.02.2016</c><c>13.02.2016</c><d>2016-02-01</d><e>1 250 K\xc4\x8d</e></a>\n'
docs['comments'] = b'<!-- c --><?pi x?><!DOCTYPE a [<!ENTITY x SYSTEM "file:///etc/passwd"> <!ELEMENT a ANY>]><a><!-- in --><b>&x;&amp;&lt;&gt;&quot;&apos;&euro;&#65;&#x41;&#x10D;&#xZZ;&#0;&#70000;&#7;</b></a>'
docs['cdata'] = b'<a><b><![CDATA[<x>&amp;]]></b><c>t1<d>u</d>t2<![CDATA[z]]>t3</c><e><![CDATA[unterminated'
docs['mixed'] = b'<r><g a="1">text<v>1</v>more</g><g>  \t\r\n </g><g a=bare b=bare2/><h a = "s p" b= \'q\' c =x/></r>'
docs['trunc1'] = b'<r><a x="1'
docs['trunc2'] = b'<r><a x=1 <b>t</b'
docs['trunc3'] = b'<r><!-- never ends'
docs['trunc4'] = b'<r><a>text'
docs['trunc5'] = b'<r><a'
docs['trunc6'] = b'<r>\n<'
docs['endfirst'] = b'</x><r><a>1</a></r><second><z>1</z></second>trailing'
docs['ctrl'] = b'<r><a>x\x01y\x1fz\tw</a><b>\xc3\xa1\xff\xfe\xc3</b><c>\xe2\x82\xac \xf0\x9f\x98\x80</c></r>'
docs['win1250'] = b'<?xml version="1.0" encoding="windows-1250"?><r><a>\x8a\x9a\xe8\xf8\x80</a></r>'
docs['asis'] = b'<?xml version="1.0"?><r><a>\x8a\x9a\xe8\xf8\x80</a></r>'
docs['utf16'] = '<?xml version="1.0" encoding="UTF-16"?><r><a>Žluťoučký kůň €</a></r>'.encode('utf-16')
docs['bom8'] = b'\xef\xbb\xbf<r><a>\xc5\xbd</a></r>'
docs['deep'] = b'<e>' * 300
docs['deep255'] = b'<a>' + b'<e>' * 120 + b'1' + b'</e>' * 120 + b'</a>'
docs['longpath'] = b'<a>' + b'<abcdefghij>' * 50
docs['manyattr'] = b'<a ' + b' '.join(b'a%d="1"' % i for i in range(1100)) + b'/>'
docs['attrs1024'] = b'<a ' + b' '.join(b'a%d="%d"' % (i, i) for i in range(1024)) + b'/>'
docs['names'] = b'<p:r xmlns:p="u"><p:a q:b="1">x</p:a><a:>y</a:><:c>z</:c><d/ ><e/><f / ><g\r\nh="1"/></p:r>'
docs['dates'] = b'<r><a>1.2.2016</a><a>13.2.2016</a><b>02.13.2016</b><c>2016-13-01</c><d>1899-01-01</d><e>31/12/2070</e><f>2071-01-01</f></r>'
docs['numbers'] = b'<r><a>-1,5</a><a>+22.25</a><b>1\xc2\xa0000</b><c>12345678901234567890</c><d>1  2</d><e>1.2.3</e><f></f><f/></r>'
docs['empty'] = b''
docs['notags'] = b'just text'
docs['spaces'] = b'   <r> <a> x  y </a> </r>'
docs['dup'] = b'<r><a><b>1</b></a><a><b>2</b><c>3</c></a><a x="1">t<b>4</b></a><a>q</a></r>'
docs['gt'] = b'<r a=">" b="x>y"><a>1>2</a><b>a]]>b</b></r>'
docs['pi_in'] = b'<r><?pi inside?><a>1</a><?unterminated'
docs['long_value'] = b'<r><a>' + b'x' * 70000 + b'</a></r>'

FRAG = [b'<a', b'<b', b'<p:c', b'>', b'/>', b'</a>', b'</b>', b'</p:c>', b' x="1"', b" y='t'", b' z=bare', b'=', b'"',
        b"'", b' ', b'\n', b'\r', b'\t', b'text', b'12,5', b'01.02.2016', b'2016-02-01', b'&amp;', b'&#x10D;', b'&#269;',
        b'&euro;', b'&', b';', b'<!--', b'-->', b'<![CDATA[', b']]>', b'<?', b'?>', b'<!DOCTYPE a [', b']', b'<!', b'\xc4\x8d',
        b'\xff', b'\x02\xfd', b'/', b'<', b'<d>', b'</d>', b'<d/>', b':']
for i in range(FUZZ):
    n = random.randint(1, 60)
    docs['fuzz%03d' % i] = b'<r>' + b''.join(random.choice(FRAG) for _ in range(n)) + (b'</r>' if random.random() < .5 else b'')

VARIANTS = [('plain', '', ''), ('po', '00ziporsreskdfdx.po.', ''), ('re', 're.', ''), ('rs', 'rs.', ''),
            ('q5', 'q5:81.', ''), ('sk', 'sk.', 'a'), ('zi', 'zi.', 'a\\b, r/a.')]

def run(prog, d, doc, switches, extra):
    open(os.path.join(d, 'doc.xml'), 'wb').write(doc)
    for f in ('out.rda', 'screen.txt'):
        try: os.unlink(os.path.join(d, f))
        except FileNotFoundError: pass
    proc = '%xml\n' + (switches + '\n' if switches else '') + 'doc.xml\nout.rda\n' + (extra + '\n' if extra else '') + '%\nbye\n'
    if switches.startswith('zi'): proc = '%xml\nzi.\ndoc.xml\nout.rda\n' + extra + '\n%\nbye\n'
    if switches.startswith('sk'): proc = '%xml\nsk.\ndoc.xml\nout.rda\n' + extra + '\n%\nbye\n'
    open(os.path.join(d, 'imp.cmd'), 'w').write(proc)
    open(os.path.join(d, 'run.keys'), 'w').write('"bye" CR\n')
    r = subprocess.run([prog, '--headless', '--keys', 'run.keys', '--screen-dump', 'screen.txt', 'imp'], cwd=d,
                       capture_output=True, timeout=120)
    out = b''
    p = os.path.join(d, 'out.rda')
    if os.path.exists(p):
        out = bytearray(open(p, 'rb').read())
        # the header's creation and update times
        if len(out) >= 62: out[54:62] = b'\0' * 8
        out = bytes(out)
    scr = open(os.path.join(d, 'screen.txt'), 'rb').read() if os.path.exists(os.path.join(d, 'screen.txt')) else b''
    return r.returncode, out, scr

d1 = tempfile.mkdtemp(prefix='xdiff-old-'); d2 = tempfile.mkdtemp(prefix='xdiff-new-')
bad = 0; total = 0
try:
    for name, doc in docs.items():
        for vname, sw, extra in (VARIANTS if not name.startswith('fuzz') else VARIANTS[:4]):
            a = run(OLD, d1, doc, sw, extra); b = run(NEW, d2, doc, sw, extra)
            total += 1
            if a != b:
                bad += 1
                print('DIFF', name, vname, a[0], b[0], len(a[1]), len(b[1]), a[2] == b[2])
finally:
    shutil.rmtree(d1); shutil.rmtree(d2)
print('compared', total, 'differences', bad)
sys.exit(1 if bad else 0)
