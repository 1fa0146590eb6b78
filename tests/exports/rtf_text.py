# The text of an RTF document as unrtf reads it (its HTML output, which
# decodes the code page the document names): line breaks as LF, page breaks
# as FF, printed in UTF-8.   python3 rtf_text.py FILE.rtf
import html, re, subprocess, sys
out = subprocess.run(['/usr/bin/unrtf', '--html', sys.argv[1]], capture_output=True).stdout.decode('utf-8', 'replace')
body = out[out.find('<body>') + 6:out.rfind('</body>')].replace('\n', '')
body = re.sub(r'<br>', '\n', body)
body = re.sub(r'<hr>', '\f', body)
body = re.sub(r'<[^>]*>', '', body)
sys.stdout.write(html.unescape(body))
