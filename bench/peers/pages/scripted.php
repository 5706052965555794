@LEAD@
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Scripted page</title>
</head>
<body>
<h1>Fifty rows</h1>
<table>
<?php for ($i = 1; $i <= 50; $i++) row($i); ?></table>
</body>
</html>
<?php
// One row of the table, the same work as the Quivex page's subroutine.
function row($n)
{
    $s = substr('alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec romeo sierra tango ', ($n * 7) % 100, 12);
    $name = strtoupper(trim($s, " \t\n\r\v\f"));
    $pos = strpos($s, ' ');
    echo '<tr class="', ($n % 2 ? 'odd' : 'even'), '"><td>', $n, '</td><td>', $name, '</td><td>',
        strlen($name), '</td><td>', ($pos === false ? -1 : $pos), "</td></tr>\n";
}
