// The generated header of an SMS user's page: the SMS user's menu.
var guiMenuLevel = 'user';
