@echo off
rem Drives the shell from a batch file with quayctl.exe. Run it from the
rem Quayport folder's examples\windows (quayctl.exe is two folders up), or
rem set QUAYCTL to quayctl.exe's path; QUAYPORT_PORT sets the port.
rem The shell asks once whether "batch-demo" may talk to it.
setlocal
if not defined QUAYCTL set "QUAYCTL=%~dp0..\..\quayctl.exe"
if not defined QUAYPORT_PORT set QUAYPORT_PORT=25225
set CTL="%QUAYCTL%" --port %QUAYPORT_PORT% --name batch-demo

rem Exit status: 0 done, 1 usage error, 2 no connection, 3 not authorized.
%CTL% "GetBBVersion()"
if errorlevel 3 goto refused
if errorlevel 1 goto unreachable

rem A reply into a variable. Strings may be in single quotes when a command
rem holds no double quote: that is easier to write in a batch file.
for /f "delims=" %%r in ('call %CTL% "ReadInt('Quayport.rc', 'Quayport.port:', 25225)"') do set PORT_SETTING=%%r
echo Quayport.port is %PORT_SETTING%

rem A setting written and read back, then a bro@m handed to the shell.
%CTL% "WriteString('example.rc', 'example.greeting:', 'hello from batch')" "ReadString('example.rc', 'example.greeting:', '')"
%CTL% "@Example.FromBatch"
exit /b 0

:refused
echo The shell did not allow batch-demo.
exit /b 3

:unreachable
echo Quayport is not reachable on port %QUAYPORT_PORT%.
exit /b 2
