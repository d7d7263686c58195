# PowerShell argument completers for tarvenix and tarvenix-inspect: the command words, --format
# and its values for the commands that take it, and file names (a directory where a command
# takes one). The words of a service entry are the user's own, so nothing is offered for them.
# Load it from the profile:  . "C:\Tools\tarvenix\completion\tarvenix-completion.ps1"

# The words already typed after the program's name, up to the cursor, and the one being typed.
function Get-TarvenixWords {
    param($CommandAst, $CursorPosition, $WordToComplete)
    $words = @()
    foreach ($element in $CommandAst.CommandElements | Select-Object -Skip 1) {
        if ($element.Extent.EndOffset -lt $CursorPosition -or
            ($element.Extent.EndOffset -eq $CursorPosition -and $WordToComplete -eq '')) {
            $words += $element.Extent.Text
        }
    }
    return ,$words
}

function New-TarvenixResults {
    param([string[]]$Candidates, [string]$WordToComplete, [string]$Type = 'ParameterValue')
    $Candidates | Where-Object { $_ -like "$WordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, $Type, $_)
    }
}

function Get-TarvenixPaths {
    param([string]$WordToComplete, [switch]$Directories)
    $items = Get-ChildItem -Path "$WordToComplete*" -Force -ErrorAction SilentlyContinue
    if ($Directories) { $items = $items | Where-Object { $_.PSIsContainer } }
    # The folder part as typed ("data\", "..\x\"), then each name found there.
    $prefix = $WordToComplete.Substring(0, $WordToComplete.LastIndexOfAny([char[]]'\/') + 1)
    $items | ForEach-Object {
        $text = $prefix + $_.Name
        if ($_.PSIsContainer) { $text += '\' }
        # Blanks and the characters PowerShell reads specially call for single quotes, inside
        # which a quote is doubled.
        $quoted = $text
        if ($text -match "[\s'`$;,()&@{}]") { $quoted = "'" + ($text -replace "'", "''") + "'" }
        $type = if ($_.PSIsContainer) { 'ProviderContainer' } else { 'ProviderItem' }
        [System.Management.Automation.CompletionResult]::new($quoted, $text, $type, $text)
    }
}

Register-ArgumentCompleter -Native -CommandName tarvenix, tarvenix.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = Get-TarvenixWords $commandAst $cursorPosition $wordToComplete
    if ($words.Count -eq 0) {
        return New-TarvenixResults @('ADD', 'DEL', 'CHANGE', 'MERGE') $wordToComplete
    }
    if ($words[0] -ne 'MERGE') { return }
    switch ($words.Count) {
        1 { Get-TarvenixPaths $wordToComplete }
        2 { Get-TarvenixPaths $wordToComplete -Directories }
    }
}

Register-ArgumentCompleter -Native -CommandName tarvenix-inspect, tarvenix-inspect.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = Get-TarvenixWords $commandAst $cursorPosition $wordToComplete
    if ($words.Count -eq 0) {
        return New-TarvenixResults @('list', 'check', 'stat', 'dump', 'load', 'merge-preview',
                                     'diff', 'help', '--help', '--version') $wordToComplete
    }
    $command = $words[0]
    $takesFormat = $command -in @('list', 'merge-preview', 'diff')
    $maxFiles = switch ($command) {
        { $_ -in @('list', 'check', 'stat', 'dump') } { 1 }
        { $_ -in @('load', 'merge-preview', 'diff') } { 2 }
        default { 0 }
    }
    if ($maxFiles -eq 0) { return }
    if ($takesFormat -and $words[-1] -eq '--format') {
        return New-TarvenixResults @('table', 'tsv', 'json') $wordToComplete
    }
    if ($wordToComplete -like '-*') {
        if ($takesFormat) { return New-TarvenixResults @('--format') $wordToComplete 'ParameterName' }
        return
    }
    # The file names given so far, leaving out --format and its value.
    $files = 0
    for ($i = 1; $i -lt $words.Count; $i++) {
        if ($words[$i] -eq '--format') { $i++ } elseif ($words[$i] -notlike '-*') { $files++ }
    }
    if ($files -ge $maxFiles) { return }
    if ($command -eq 'merge-preview' -and $files -eq 1) {
        Get-TarvenixPaths $wordToComplete -Directories
    } else {
        Get-TarvenixPaths $wordToComplete
    }
}
