<?php
// Hit counter and access-log record of the counted pages, one visit at a time per page
// (flock on the counter file). The log record has the layout of Quivex's access log, so the
// two write about the same bytes per visit.

function visit_record($n)
{
    $addr = $_SERVER['REMOTE_ADDR'] ?? '<Unknown IP address>';
    return "\r\n[$n]\r\n"
        . 'cDate=' . date('l, d F Y') . "\r\n"
        . 'cTime=' . date('H:i:s') . "\r\n"
        . "cIP=$addr\r\n"
        . "cHost=$addr\r\n"
        . 'cBrowser=' . ($_SERVER['HTTP_USER_AGENT'] ?? '<Unknown browser>') . "\r\n"
        . 'cReferer=' . ($_SERVER['HTTP_REFERER'] ?? '<Unknown referer>') . "\r\n";
}

// The usual way: read, empty the file, write the new number. A crash between the
// truncation and the write leaves an empty counter, which then restarts at 1.
function count_naive($counter, $log)
{
    $fp = fopen($counter, 'c+');
    flock($fp, LOCK_EX);
    $n = (int) stream_get_contents($fp) + 1;
    ftruncate($fp, 0);
    rewind($fp);
    fwrite($fp, (string) $n);
    fflush($fp);
    file_put_contents($log, visit_record($n), FILE_APPEND);
    flock($fp, LOCK_UN);
    fclose($fp);
    return $n;
}

// Rewritten in place: the count only grows, so the new digits always cover the old ones
// and the file is never empty or shorter than a number.
function count_careful($counter, $log)
{
    $fp = fopen($counter, 'c+');
    flock($fp, LOCK_EX);
    $n = (int) stream_get_contents($fp) + 1;
    fseek($fp, 0);
    fwrite($fp, (string) $n);
    fflush($fp);
    file_put_contents($log, visit_record($n), FILE_APPEND);
    flock($fp, LOCK_UN);
    fclose($fp);
    return $n;
}
