@echo off
rem Drives the shell from a batch file with quayctl.exe. Run it from the
rem Quayport folder's examples\windows (quayctl.exe is two folders up), or
rem set QUAYCTL to quayctl.exe's path; QUAYPORT_PORT sets the port.
rem The shell asks once whether "batch-demo" may talk to it.
setlocal
if not defined QUAYCTL set "QUAYCTL=%~dp0..\..\quayctl.exe"
if not defined QUAYPORT_PORT set QUAYPORT_PORT=25225
set CTL="%QUAYCTL%" --port %QUAYPORT_PORT% --name batch-demo

rem Exit status: 0 done, 1 usage error, 2 no connection, 3 not authorized,
rem 4 no answer in time (the prompt is still open), 5 an ERROR: reply.
%CTL% "GetBBVersion()"
if errorlevel 4 goto unanswered
if errorlevel 3 goto refused
if errorlevel 1 goto unreachable

rem A reply into a variable. Strings may be in single quotes when a command
rem holds no double quote: that is easier to write in a batch file. The
rem plugin's settings file is named by its full path, found from this
rem file's place (the shell would take a relative name against its own
rem working directory, not the plugin's folder).
set "SETTINGS=%~dp0..\..\Quayport.rc"
for /f "delims=" %%r in ('call %CTL% "ReadInt('%SETTINGS%', 'Quayport.port:', 25225)"') do set PORT_SETTING=%%r
echo Quayport.port is %PORT_SETTING%

rem A setting written and read back (example.rc beside this file).
set "EXAMPLE=%~dp0example.rc"
%CTL% "WriteString('%EXAMPLE%', 'example.greeting:', 'hello from batch')" "ReadString('%EXAMPLE%', 'example.greeting:', '')"

rem A bro@m handed to the shell. It comes back as a notification (a client
rem gets the shell's bro@ms from the start), which --listen prints.
%CTL% --listen --count 1 "@Example.FromBatch"
exit /b 0

:unanswered
echo Nobody answered the shell's question about batch-demo in time.
exit /b 4

:refused
echo The shell did not allow batch-demo.
exit /b 3

:unreachable
echo Quayport is not reachable on port %QUAYPORT_PORT%.
exit /b 2
